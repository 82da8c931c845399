// The log file's path is walked one name at a time: links of root and of
// the effective user are followed wherever they stand on the path, as the
// kernel would follow them, within one budget of links for the whole path;
// another user's link anywhere on it is refused, and so is a regular file
// with more than one name. And every directory from "/" down to the file
// is judged: where anyone else may rename in one, the file is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_descriptor.h"
#include "log/log_file.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace {

using test_support::TempDir;

// Nothing is reported to the system log: the refusals are seen in errno.
constexpr const char* kNoReport = nullptr;

// A tree of the effective user's own links around real/app.log:
//   rel -> real        abs -> <dir>/real      real/up -> ..
//   hop1 -> hop2 -> ... -> hop8 -> real       hop0 -> hop1
//   real/last -> app.log                      dangling -> missing
//   file.txt (a regular file)
class LogPathWalk : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((m_dir / "real").c_str(), 0755), 0);
    test_support::WriteFile(m_dir / "real/app.log", "");
    test_support::WriteFile(m_dir / "file.txt", "");
    Link("real", "rel");
    Link(m_dir / "real", "abs");
    Link("..", "real/up");
    Link("app.log", "real/last");
    Link("missing", "dangling");
    Link("real", "hop8");
    for (int hop = 7; hop >= 0; --hop) {
      Link("hop" + std::to_string(hop + 1), "hop" + std::to_string(hop));
    }
    struct stat info {};
    ASSERT_EQ(stat((m_dir / "real/app.log").c_str(), &info), 0);
    m_target = info.st_ino;
  }

  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (m_dir / name).c_str()), 0) << name;
  }

  // Opens path for appending: 0 when that opened real/app.log, otherwise
  // the errno of the failure (or -1 for another file).
  int OpenError(const std::string& path) {
    const int fd = OpenLogPath(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND, kNoReport);
    if (fd < 0) {
      return errno;
    }
    struct stat info {};
    const bool same = fstat(fd, &info) == 0 && info.st_ino == m_target;
    close(fd);
    return same ? 0 : -1;
  }

  // Creates path as the file sink does: 0 when this call created it,
  // otherwise the errno of the failure.
  static int CreateError(const std::string& path) {
    HeldName held;
    if (!HoldDirectoryOf(AT_FDCWD, path.c_str(), kNoReport, held)) {
      return errno;
    }
    const int fd = CreateLogName(held, O_WRONLY | O_APPEND, LookUpLogFileOwner("no-such-user"));
    if (fd < 0) {
      return errno;
    }
    close(fd);
    return 0;
  }

  static bool CanRead(const std::string& path) {
    const int fd = OpenLogPath(AT_FDCWD, path.c_str(), O_RDONLY, kNoReport);
    if (fd < 0) {
      return false;
    }
    close(fd);
    return true;
  }

  TempDir m_dir;
  ino_t m_target = 0;
};

struct WalkRow {
  const char* path;  // from the tree's directory
  int error;         // 0: opens real/app.log
};

TEST_F(LogPathWalk, FollowsOwnLinksAnywhereOnThePathWithinOneBudget) {
  const WalkRow rows[] = {
      {"real/app.log", 0},
      {"rel/app.log", 0},
      {"abs/app.log", 0},  // an absolute target starts again at "/"
      {"real/up/rel/app.log", 0},
      {"./rel/../real//app.log", 0},  // ".." after a link leaves the link's target
      {"real/last", 0},
      {"rel/last", 0},
      {"hop1/app.log", 0},  // 8 links
      {"hop2/last", 0},     // 7 in the directory part, 1 at the last name
      {"hop0/app.log", ELOOP},  // 9 links
      {"hop1/last", ELOOP},
      {"real/app.log/", ENOTDIR},
      {"file.txt/app.log", ENOTDIR},
      {"dangling/app.log", ENOENT},
      {"missing/app.log", ENOENT},
      {"rel", EISDIR},
      {"rel/", EISDIR},
      {"", ENOENT},
  };
  const test_support::ScopedChdir inTree(m_dir.Path());
  for (const WalkRow& row : rows) {
    EXPECT_EQ(OpenError(row.path), row.error)
        << row.path << ": expected " << std::strerror(row.error);
    if (row.path[0] != '\0') {
      EXPECT_EQ(OpenError(m_dir / row.path), row.error) << "absolute " << row.path;
    }
  }
}

TEST_F(LogPathWalk, CreatesInTheDirectoryThatTheWalkHolds) {
  const test_support::ScopedChdir inTree(m_dir.Path());
  EXPECT_EQ(CreateError("rel/new.log"), 0);
  EXPECT_EQ(test_support::ModeOf(m_dir / "real/new.log"), 0622);
  // The same file, reached through eight links.
  EXPECT_EQ(CreateError("hop1/new.log"), EEXIST);
  EXPECT_EQ(CreateError(m_dir / "abs/other.log"), 0);
  EXPECT_TRUE(test_support::FileExists(m_dir / "real/other.log"));
  // Never through a link at the last name, not even a dangling one.
  EXPECT_EQ(CreateError("dangling"), EEXIST);
  EXPECT_FALSE(test_support::FileExists(m_dir / "missing"));
  EXPECT_EQ(CreateError("missing/new.log"), ENOENT);
  EXPECT_EQ(CreateError("hop0/new.log"), ELOOP);
}

TEST_F(LogPathWalk, AnotherUsersLinkAnywhereOnThePathIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a link to another user needs root";
  }
  Link("real", "strange");
  Link("app.log", "real/strange.log");
  Link("strange", "via-strange");
  for (const char* name : {"strange", "real/strange.log"}) {
    ASSERT_EQ(lchown((m_dir / name).c_str(), test_support::kNobody, test_support::kNobody), 0);
  }
  const test_support::ScopedChdir inTree(m_dir.Path());
  for (const char* path :
       {"strange/app.log", "real/strange.log", "rel/strange.log", "via-strange/app.log",
        "strange/../real/app.log"}) {
    EXPECT_EQ(OpenError(path), ELOOP) << path;
    EXPECT_FALSE(CanRead(path)) << path;
  }
  EXPECT_EQ(CreateError("strange/new.log"), ELOOP);
  EXPECT_EQ(CreateError("via-strange/new.log"), ELOOP);
  EXPECT_EQ(test_support::ListDir(m_dir / "real"),
            (std::vector<std::string>{"app.log", "last", "strange.log", "up"}));
}

// A relative path counts from the base directory held, not from the
// working directory of the moment: a daemon that moves elsewhere after its
// start keeps its names where they were. The other directory holds a tree
// of the same names, which must stay untouched.
TEST_F(LogPathWalk, RelativePathsStartFromTheBaseWhereverTheProcessMoves) {
  const Descriptor base(open(m_dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  TempDir elsewhere;
  ASSERT_EQ(mkdir((elsewhere / "real").c_str(), 0755), 0);
  test_support::WriteFile(elsewhere / "real/app.log", "");
  ASSERT_EQ(symlink("real", (elsewhere / "rel").c_str()), 0);
  const std::string before = test_support::SnapshotTree(elsewhere.Path());
  const test_support::ScopedChdir moved(elsewhere.Path());

  // Without links (one openat2 from the base), through links (the walk),
  // and ".." from the base.
  const std::string up = "../" + m_dir.Path().substr(m_dir.Path().rfind('/') + 1);
  for (const std::string& path : std::vector<std::string>{
           "real/app.log", "./real/app.log", "rel/app.log", "hop1/app.log", "real/last",
           up + "/real/app.log"}) {
    const int fd = OpenLogPath(base.Get(), path.c_str(), O_WRONLY | O_APPEND, kNoReport);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    struct stat info {};
    EXPECT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_ino, m_target) << path;
    close(fd);
  }
  // A bare name is held in the base itself, and created there.
  for (const char* path : {"new.log", "./other.log", "rel/third.log"}) {
    HeldName held;
    ASSERT_TRUE(HoldDirectoryOf(base.Get(), path, kNoReport, held)) << path;
    const int fd = CreateLogName(held, O_WRONLY | O_APPEND, LookUpLogFileOwner("no-such-user"));
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    close(fd);
  }
  EXPECT_TRUE(test_support::FileExists(m_dir / "new.log"));
  EXPECT_TRUE(test_support::FileExists(m_dir / "other.log"));
  EXPECT_TRUE(test_support::FileExists(m_dir / "real/third.log"));
  EXPECT_EQ(test_support::SnapshotTree(elsewhere.Path()), before);
}

TEST_F(LogPathWalk, RegularFileWithAnotherNameIsRefused) {
  ASSERT_EQ(link((m_dir / "real/app.log").c_str(), (m_dir / "second").c_str()), 0);
  EXPECT_EQ(OpenError(m_dir / "real/app.log"), EMLINK);
  EXPECT_EQ(OpenError(m_dir / "second"), EMLINK);
  EXPECT_FALSE(CanRead(m_dir / "rel/app.log"));

  ASSERT_EQ(unlink((m_dir / "second").c_str()), 0);
  EXPECT_EQ(OpenError(m_dir / "real/app.log"), 0);
  // A device has no such limit: /dev/null stays usable.
  const int devNull = OpenLogPath(AT_FDCWD, "/dev/null", O_WRONLY | O_APPEND, kNoReport);
  EXPECT_GE(devNull, 0);
  if (devNull >= 0) {
    close(devNull);
  }
}

// The whole-path rule as a table: <top>/mid/logs/app.log, with top and mid
// of the row's owner, group and mode (S_ISVTX for sticky) and logs root's
// (0755), judged for root's process or for uid 65534's, with or without
// a further trusted owner (as the log file's path trusts webserv).
struct PathRow {
  const char* name;
  bool asNobody;
  uid_t topOwner;
  mode_t topMode;
  uid_t midOwner;
  gid_t midGroup;
  mode_t midMode;
  bool otherOwnerTrusted;  // uid 1234 may own the directories too
  const char* reason;      // TOP or MID: the directory's path; "" for trusted
};

void PrintTo(const PathRow& row, std::ostream* out) {
  *out << row.name;
}

constexpr uid_t kStranger = 1234;
constexpr uid_t kRoot = 0;
using test_support::kNobody;

const PathRow kPathRows[] = {
    {"RootsTree", false, kRoot, 0755, kRoot, kRoot, 0755, false, ""},
    {"SharedTop", false, kRoot, 0777, kRoot, kRoot, 0755, false, "TOP: writable by others"},
    {"SharedMid", false, kRoot, 0755, kRoot, kRoot, 0777, false, "MID: writable by others"},
    {"TheLowestIsNamed", false, kRoot, 0777, kRoot, kRoot, 0777, false,
     "MID: writable by others"},
    {"StickyTopOfRoot", false, kRoot, 01777, kRoot, kRoot, 0755, false, ""},
    {"StickyMidOfAnotherUser", false, kRoot, 0755, kStranger, kStranger, 01777, false,
     "MID: owned by uid 1234"},
    {"MidOfAnotherUser", false, kRoot, 0755, kStranger, kStranger, 0755, false,
     "MID: owned by uid 1234"},
    {"TopOfAnotherUser", false, kStranger, 0755, kRoot, kRoot, 0755, false,
     "TOP: owned by uid 1234"},
    {"MidOfTheTrustedOwner", false, kRoot, 0755, kStranger, kStranger, 0755, true, ""},
    {"StickyMidOfTheTrustedOwner", false, kRoot, 0755, kStranger, kStranger, 01777, true, ""},
    // The further owner is trusted as a user, not its group.
    {"MidOfTheTrustedOwnersGroup", false, kRoot, 0755, kRoot, kStranger, 0775, true,
     "MID: writable by group 1234"},
    {"MidOfRootsGroup", false, kRoot, 0755, kRoot, kRoot, 0775, false, ""},
    // uid 65534's own directory counts as root's does.
    {"OwnDirectoryOfNobody", true, kRoot, 0755, kNobody, kNobody, 0755, false, ""},
    {"RootsTreeForNobody", true, kRoot, 0755, kRoot, kRoot, 0755, false, ""},
    {"SharedTopForNobody", true, kRoot, 0777, kNobody, kNobody, 0755, false,
     "TOP: writable by others"},
    {"StrangersDirectoryForNobody", true, kRoot, 0755, kStranger, kStranger, 0755, false,
     "MID: owned by uid 1234"},
};

class WholePathRule : public ::testing::TestWithParam<PathRow> {};

// Judged three ways, each of which must agree with the row: PathDistrust
// of the held directory, the log file opened by an absolute path, and by
// a bare name from that directory held as the base, where the ancestors
// are the base's.
TEST_P(WholePathRule, JudgesEveryDirectoryUpToTheRoot) {
  const PathRow& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving directories to other users needs root";
  }
  TempDir top;
  const std::string mid = top / "mid";
  const std::string logs = mid + "/logs";
  ASSERT_EQ(mkdir(mid.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  test_support::WriteFile(logs + "/app.log", "");
  ASSERT_EQ(chmod((logs + "/app.log").c_str(), 0644), 0);
  ASSERT_EQ(chown(mid.c_str(), row.midOwner, row.midGroup), 0);
  ASSERT_EQ(chmod(mid.c_str(), row.midMode), 0);
  ASSERT_EQ(chown(top.Path().c_str(), row.topOwner, row.topOwner), 0);
  ASSERT_EQ(chmod(top.Path().c_str(), row.topMode), 0);
  std::string expected = row.reason;
  if (expected.rfind("TOP", 0) == 0) {
    expected.replace(0, 3, top.Path());
  } else if (expected.rfind("MID", 0) == 0) {
    expected.replace(0, 3, mid);
  }
  const bool trusted = expected.empty();

  const auto check = [&] {
    const OtherTrustedOwner otherOwner =
        row.otherOwnerTrusted ? OtherTrustedOwner([](uid_t uid) { return uid == kStranger; })
                              : OtherTrustedOwner();
    const Descriptor held(open(logs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string reason = PathDistrust(held.Get(), otherOwner);
    if (reason != expected) {
      std::fprintf(stderr, "PathDistrust: \"%s\"\n", reason.c_str());
      return 1;
    }
    for (const auto& [base, path] : {std::pair<int, std::string>{AT_FDCWD, logs + "/app.log"},
                                     std::pair<int, std::string>{held.Get(), "app.log"}}) {
      HeldName name;
      struct stat info {};
      if (!HoldDirectoryOf(base, path.c_str(), kNoReport, name, otherOwner)) {
        return 2;
      }
      const int fd = OpenLogName(name, O_RDONLY, path.c_str(), kNoReport, info);
      if (fd >= 0) {
        close(fd);
      }
      if ((fd >= 0) != trusted || (!trusted && errno != EPERM)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), fd >= 0 ? "opened" : std::strerror(errno));
        return 3;
      }
    }
    return 0;
  };
  const int mismatch = row.asNobody ? test_support::RunUnprivileged(check)
                                    : test_support::RunInChild(check);
  EXPECT_EQ(mismatch, 0) << "1 PathDistrust, 2 the walk, 3 the open; expected \"" << expected
                         << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rows, WholePathRule, ::testing::ValuesIn(kPathRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
