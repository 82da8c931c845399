// The link rule as a table: who owns a symbolic link, and who may change
// the directory that holds it (owner, mode, sticky bit, access ACL), for
// root and for another effective user, against what happens to the link:
// followed, or refused with its reason. Each row is tried the ways a link
// is met: at the last name of a path, as a directory part, as a bare name
// in the working directory, and at a rotated name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_descriptor.h"
#include "log/log_file.h"
#include "log/log_rotation.h"
#include "tests/support/test_support.h"

namespace {

using test_support::kNobody;
using test_support::TempDir;

// A uid and gid that nobody on the machine runs as.
constexpr uid_t kStranger = 1234;

struct LinkRuleRow {
  const char* name;
  bool asNobody;            // the process's effective user is 65534, not root
  uid_t linkOwner;
  uid_t directoryOwner;
  gid_t directoryGroup;
  mode_t directoryMode;     // with S_ISVTX for a sticky directory
  const char* acl;          // setfacl -m entries for the directory, or null
  const char* reason;       // "" when the link is followed
};

void PrintTo(const LinkRuleRow& row, std::ostream* out) {
  *out << row.name;
}

const LinkRuleRow kRows[] = {
    // Root's process.
    {"RootsLinkInRootsDirectory", false, 0, 0, 0, 0755, nullptr, ""},
    {"RootsLinkInRootsStickyDirectory", false, 0, 0, 0, 01777, nullptr, ""},
    {"RootsLinkInRootsGroupDirectory", false, 0, 0, 0, 0775, nullptr, ""},
    {"RootsLinkInSharedDirectory", false, 0, 0, 0, 0777, nullptr,
     "in a directory writable by others"},
    {"RootsLinkInAnotherUsersDirectory", false, 0, kNobody, kNobody, 0755, nullptr,
     "in a directory owned by uid 65534"},
    {"RootsLinkInAnotherUsersStickyDirectory", false, 0, kNobody, kNobody, 01777, nullptr,
     "in a directory owned by uid 65534"},
    {"RootsLinkInDirectoryOfAnotherGroup", false, 0, 0, kStranger, 0775, nullptr,
     "in a directory writable by group 1234"},
    {"RootsLinkInDirectoryWritableThroughAclUser", false, 0, 0, 0, 0755, "u:65534:rwx",
     "in a directory writable by uid 65534 through its ACL"},
    {"RootsLinkInDirectoryWritableThroughAclGroup", false, 0, 0, 0, 0755, "g:1234:rwx",
     "in a directory writable by group 1234 through its ACL"},
    {"RootsLinkInDirectoryWithAclThatLetsOnlyRootWrite", false, 0, 0, 0, 0755,
     "g::rwx,u:65534:rx", ""},
    {"ForeignLinkInRootsDirectory", false, kNobody, 0, 0, 0755, nullptr, "owned by uid 65534"},
    {"ForeignLinkInSharedDirectory", false, kNobody, 0, 0, 0777, nullptr, "owned by uid 65534"},
    // The process of uid 65534: its own directory and its own group count
    // as root's do.
    {"OwnLinkInOwnDirectory", true, kNobody, kNobody, kNobody, 0755, nullptr, ""},
    {"RootsLinkInOwnDirectory", true, 0, kNobody, kNobody, 0755, nullptr, ""},
    {"OwnLinkInOwnGroupsDirectory", true, kNobody, 0, kNobody, 0775, nullptr, ""},
    {"OwnLinkInRootsStickyDirectory", true, kNobody, 0, 0, 01777, nullptr, ""},
    {"OwnLinkInSharedDirectory", true, kNobody, 0, 0, 0777, nullptr,
     "in a directory writable by others"},
    {"OwnLinkInStrangersStickyDirectory", true, kNobody, kStranger, kStranger, 01777, nullptr,
     "in a directory owned by uid 1234"},
    {"OwnLinkInDirectoryOfRootsGroup", true, kNobody, kNobody, 0, 0775, nullptr, ""},
    {"StrangersLinkInOwnDirectory", true, kStranger, kNobody, kNobody, 0755, nullptr,
     "owned by uid 1234"},
};

// Which way of meeting the link disagreed with the row, as the exit
// status of the check (0: none).
enum Mismatch {
  kAgrees = 0,
  kAtLastName,
  kAsDirectoryPart,
  kAsBareName,
  kAtRotatedName,
  kRotatedNameReason,
};

class LinkRule : public ::testing::TestWithParam<LinkRuleRow> {
protected:
  // <dir>/target/app.log, and in <dir>/d (the row's directory) the links
  // to-file -> <dir>/target/app.log and to-dir -> <dir>/target.
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "giving links and directories to other users needs root";
    }
    const LinkRuleRow& row = GetParam();
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_dir / "target").c_str(), 0755), 0);
    test_support::WriteFile(m_dir / "target/app.log", "");
    ASSERT_EQ(chmod((m_dir / "target/app.log").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(m_directory.c_str(), 0700), 0);
    for (const char* link : {"to-file", "to-dir"}) {
      const std::string target = m_dir / (link == std::string("to-file") ? "target/app.log"
                                                                           : "target");
      const std::string at = m_directory + "/" + link;
      ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
      ASSERT_EQ(lchown(at.c_str(), row.linkOwner, row.linkOwner), 0);
    }
    ASSERT_EQ(chown(m_directory.c_str(), row.directoryOwner, row.directoryGroup), 0);
    ASSERT_EQ(chmod(m_directory.c_str(), row.directoryMode), 0);
    if (row.acl != nullptr) {
      ASSERT_EQ(test_support::RunProcess({"/usr/bin/setfacl", "-m", row.acl, m_directory}, "/")
                    .exitCode,
                0)
          << "setfacl, from the acl package, sets " << row.acl;
    }
  }

  // Meets the links every way, in this process, and returns the first way
  // that disagrees with the row.
  Mismatch Check() const {
    const LinkRuleRow& row = GetParam();
    const bool followed = row.reason[0] == '\0';
    const auto opens = [followed](int base, const std::string& path) {
      const int fd = OpenLogPath(base, path.c_str(), O_RDONLY, nullptr);
      if (fd >= 0) {
        close(fd);
        return followed;
      }
      // Refused by the link rule (ELOOP), or before it by the whole-path
      // rule, where the link's directory is the one that holds the name
      // and lets others rename in it (EPERM).
      return !followed && (errno == ELOOP || errno == EPERM);
    };
    if (!opens(AT_FDCWD, m_directory + "/to-file")) {
      return kAtLastName;
    }
    if (!opens(AT_FDCWD, m_directory + "/to-dir/app.log")) {
      return kAsDirectoryPart;
    }
    // The working directory is the base: its status and ACL are read
    // through AT_FDCWD.
    if (chdir(m_directory.c_str()) != 0 || !opens(AT_FDCWD, "to-file")) {
      return kAsBareName;
    }
    const Descriptor directory(open(m_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> refusals;
    const RotatedPresence presence =
        ProbeRotatedName(directory.Get(), "to-file", "app_1.log", refusals);
    if (presence != (followed ? RotatedPresence::kPresent : RotatedPresence::kAbsent)) {
      return kAtRotatedName;
    }
    const std::vector<std::string> expected =
        followed ? std::vector<std::string>{}
                 : std::vector<std::string>{std::string("symbolic link not followed: app_1.log: ") +
                                            row.reason};
    return refusals == expected ? kAgrees : kRotatedNameReason;
  }

  TempDir m_dir;
  const std::string m_directory = m_dir / "d";
};

TEST_P(LinkRule, FollowsOrRefusesWithTheReason) {
  // In a child either way: the check changes the working directory.
  const auto check = [this] { return Check(); };
  const int mismatch = GetParam().asNobody ? test_support::RunUnprivileged(check)
                                           : test_support::RunInChild(check);
  EXPECT_EQ(mismatch, kAgrees) << "1 last name, 2 directory part, 3 bare name, 4 rotated name, "
                                  "5 the rotated name's reason; expected \""
                               << GetParam().reason << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkRule, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
