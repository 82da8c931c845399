// Where log.ini is looked for: "." and "./conf" from the directory the
// program started in, held as a descriptor, whatever the working directory
// is by the time of a reload; and which of them may steer the process: a
// log.ini in a directory where another user may rename names is passed
// over with its reason, while ./conf/log.ini in a conf that only root may
// change is read even when "." is shared.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_descriptor.h"
#include "log/settings_file.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TempDir;
using test_support::WriteIni;
using Strings = std::vector<std::string>;

constexpr const char* kSection = "QVCOMMONLOGGING";

// The LogFilePath that LoadSettingsFile reads from base, with the working
// directory elsewhere, or "" when it loads none.
std::string PathLoadedFrom(int base) {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  LoadSettingsFile(ini, base);
  return ini.GetValue(kSection, "LogFilePath", "");
}

TEST(SettingsFile, DotAndConfAreSearchedFromTheStartDirectory) {
  TempDir start;
  TempDir elsewhere;
  ASSERT_EQ(mkdir((start / "conf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((elsewhere / "conf").c_str(), 0755), 0);
  WriteIni(elsewhere.Path(), "LogFilePath=elsewhere.log\n");
  WriteIni(elsewhere / "conf", "LogFilePath=elsewhere-conf.log\n");
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  const test_support::ScopedChdir moved(elsewhere.Path());

  WriteIni(start / "conf", "LogFilePath=start-conf.log\n");
  EXPECT_EQ(PathLoadedFrom(base.Get()), "start-conf.log");
  WriteIni(start.Path(), "LogFilePath=start.log\n");
  EXPECT_EQ(PathLoadedFrom(base.Get()), "start.log");
  // AT_FDCWD: the working directory of the moment.
  EXPECT_EQ(PathLoadedFrom(AT_FDCWD), "elsewhere.log");
}

// A search that cannot tell what "." holds fails as a whole, rather than
// going on to a later candidate: that one would take the place of a
// ./log.ini that is there.
TEST(SettingsFile, SearchThatCannotLookInTheStartDirectoryFails) {
  TempDir start;
  WriteIni(start.Path(), "LogFilePath=start.log\n");
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  EXPECT_EQ(LoadSettingsFile(ini, base.Get()), SettingsLoad::kLoaded);
  CSimpleIniA none(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  EXPECT_EQ(LoadSettingsFile(none, -1), SettingsLoad::kFailed);
  EXPECT_EQ(none.GetValue(kSection, "LogFilePath", nullptr), nullptr);
}

struct DirectoryRow {
  const char* name;
  uid_t startOwner;
  gid_t startGroup;
  mode_t startMode;  // the start directory's, S_ISVTX for sticky
  mode_t confMode;   // ./conf's, which root owns
  const char* read;  // "start" or "conf" for the log.ini read, "" for none
  std::vector<std::string> reported;  // "log.ini passed over: ..." texts
};

void PrintTo(const DirectoryRow& row, std::ostream* out) {
  *out << row.name;
}

const DirectoryRow kDirectoryRows[] = {
    {"RootsStartDirectory", 0, 0, 0755, 0755, "start", {}},
    {"StickyStartDirectoryOfRoot", 0, 0, 01777, 0755, "start", {}},
    {"StartDirectoryOfRootsGroup", 0, 0, 0775, 0755, "start", {}},
    {"SharedStartDirectoryConfIsRead", 0, 0, 0777, 0755, "conf",
     {"log.ini passed over: ./log.ini: in a directory writable by others"}},
    {"StartDirectoryOfAnotherUserConfIsRead", test_support::kNobody, test_support::kNobody, 0755,
     0755, "conf", {"log.ini passed over: ./log.ini: in a directory owned by uid 65534"}},
    {"StickyStartDirectoryOfAnotherUser", test_support::kNobody, test_support::kNobody, 01777,
     0755, "conf", {"log.ini passed over: ./log.ini: in a directory owned by uid 65534"}},
    {"StartDirectoryOfAnotherGroup", 0, 1234, 0775, 0755, "conf",
     {"log.ini passed over: ./log.ini: in a directory writable by group 1234"}},
    {"SharedStartAndConf", 0, 0, 0777, 0777, "",
     {"log.ini passed over: ./log.ini: in a directory writable by others",
      "log.ini passed over: ./conf/log.ini: in a directory writable by others"}},
};

class IniDirectory : public ::testing::TestWithParam<DirectoryRow> {};

// Root's own log.ini, mode 0644, in the start directory and in ./conf.
TEST_P(IniDirectory, IsReadOnlyWhereNobodyElseMayRenameIt) {
  const DirectoryRow& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving directories to other users needs root";
  }
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << "no system-log receiver: " << whyNot;
  }
  TempDir start;
  ASSERT_EQ(mkdir((start / "conf").c_str(), 0755), 0);
  WriteIni(start.Path(), "LogFilePath=start\n");
  WriteIni(start / "conf", "LogFilePath=conf\n");
  ASSERT_EQ(chmod((start / "conf").c_str(), row.confMode), 0);
  ASSERT_EQ(chown(start.Path().c_str(), row.startOwner, row.startGroup), 0);
  ASSERT_EQ(chmod(start.Path().c_str(), row.startMode), 0);
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());

  // In a child: a passed-over file is reported once per process.
  const pid_t child = test_support::StartChild([&] {
    const std::string read = PathLoadedFrom(base.Get());
    return read == row.read ? 0 : 1;
  });
  EXPECT_EQ(test_support::WaitChild(child), 0) << "expected to read \"" << row.read << "\"";
  EXPECT_EQ(receiver->DrainTexts(child, 0), row.reported);
}

// Root's link at ./log.ini, in a start directory of root's alone: what
// counts is the directory of the file it leads to, where another user may
// put a file of root's under the target's name.
TEST(SettingsFile, LogIniReachedThroughALinkIsJudgedByTheTargetsDirectory) {
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << "no system-log receiver: " << whyNot;
  }
  TempDir start;
  TempDir targets;
  ASSERT_EQ(chmod(start.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((start / "conf").c_str(), 0755), 0);
  WriteIni(start / "conf", "LogFilePath=conf\n");
  WriteIni(targets.Path(), "LogFilePath=start\n");
  ASSERT_EQ(symlink((targets / "log.ini").c_str(), (start / "log.ini").c_str()), 0);
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  for (const mode_t mode : {0755, 0777}) {
    ASSERT_EQ(chmod(targets.Path().c_str(), mode), 0);
    const pid_t child = test_support::StartChild([&] {
      return PathLoadedFrom(base.Get()) == (mode == 0755 ? "start" : "conf") ? 0 : 1;
    });
    EXPECT_EQ(test_support::WaitChild(child), 0) << std::oct << mode;
    EXPECT_EQ(receiver->DrainTexts(child, 0),
              mode == 0755 ? Strings{}
                           : Strings{"log.ini passed over: ./log.ini: in a directory writable by "
                                     "others"});
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, IniDirectory, ::testing::ValuesIn(kDirectoryRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
