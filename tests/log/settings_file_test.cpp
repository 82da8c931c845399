// Where log.ini is looked for: "." and "./conf" from the directory the
// program started in, held as a descriptor, whatever the working directory
// is by the time of a reload; and which of them may steer the process: a
// log.ini below any directory where another user may rename names, its
// own or one further up, is passed over with its reason, ./conf/log.ini
// in a shared "." included.
#include <fcntl.h>
#include <signal.h>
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
  EXPECT_EQ(LoadSettingsFile(ini, base.Get()).outcome, SettingsLoad::kLoaded);
  CSimpleIniA none(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  EXPECT_EQ(LoadSettingsFile(none, -1).outcome, SettingsLoad::kFailed);
  EXPECT_EQ(none.GetValue(kSection, "LogFilePath", nullptr), nullptr);
}

struct DirectoryRow {
  const char* name;
  uid_t startOwner;
  gid_t startGroup;
  mode_t startMode;  // the start directory's, S_ISVTX for sticky
  mode_t confMode;   // ./conf's, which root owns
  const char* read;  // "start" or "conf" for the log.ini read, "" for none
  // "log.ini passed over: ..." texts; START stands for the start
  // directory's path.
  std::vector<std::string> reported;
};

// text with every START replaced by start.
std::string WithStart(std::string text, const std::string& start) {
  for (size_t at = text.find("START"); at != std::string::npos; at = text.find("START", at)) {
    text.replace(at, 5, start);
    at += start.size();
  }
  return text;
}

void PrintTo(const DirectoryRow& row, std::ostream* out) {
  *out << row.name;
}

const DirectoryRow kDirectoryRows[] = {
    {"RootsStartDirectory", 0, 0, 0755, 0755, "start", {}},
    {"StickyStartDirectoryOfRoot", 0, 0, 01777, 0755, "start", {}},
    {"StartDirectoryOfRootsGroup", 0, 0, 0775, 0755, "start", {}},
    // ./conf is root's, but a conf.bak of root's could take its name.
    {"SharedStartDirectory", 0, 0, 0777, 0755, "",
     {"log.ini passed over: ./log.ini: START: writable by others",
      "log.ini passed over: ./conf/log.ini: START: writable by others"}},
    {"StartDirectoryOfAnotherUser", test_support::kNobody, test_support::kNobody, 0755, 0755,
     "",
     {"log.ini passed over: ./log.ini: START: owned by uid 65534",
      "log.ini passed over: ./conf/log.ini: START: owned by uid 65534"}},
    {"StickyStartDirectoryOfAnotherUser", test_support::kNobody, test_support::kNobody, 01777,
     0755, "",
     {"log.ini passed over: ./log.ini: START: owned by uid 65534",
      "log.ini passed over: ./conf/log.ini: START: owned by uid 65534"}},
    {"StartDirectoryOfAnotherGroup", 0, 1234, 0775, 0755, "",
     {"log.ini passed over: ./log.ini: START: writable by group 1234",
      "log.ini passed over: ./conf/log.ini: START: writable by group 1234"}},
    // The lowest directory that others may change is named.
    {"SharedStartAndConf", 0, 0, 0777, 0777, "",
     {"log.ini passed over: ./log.ini: START: writable by others",
      "log.ini passed over: ./conf/log.ini: START/conf: writable by others"}},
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
  Strings reported;
  for (const std::string& text : row.reported) {
    reported.push_back(WithStart(text, start.Path()));
  }
  EXPECT_EQ(receiver->DrainTexts(child, 0), reported);
}

// The directories above the start directory count as much as it does:
// where another user may rename in one of them, they can bring in a
// whole tree of root's own, log.ini, conf and all.
TEST(SettingsFile, AncestorsOfTheStartDirectoryAreJudged) {
  std::string whyNot;
  const auto receiver = test_support::StartHostileReceiver(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  TempDir top;
  const std::string start = top / "a/start";
  ASSERT_EQ(mkdir((top / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(start.c_str(), 0755), 0);
  WriteIni(start, "LogFilePath=start\n");
  const Descriptor base(open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  for (const mode_t mode : {0755, 0777, 01777}) {
    ASSERT_EQ(chmod(top.Path().c_str(), mode), 0);
    const bool shared = mode == 0777;
    const pid_t child = test_support::StartChild(
        [&] { return PathLoadedFrom(base.Get()) == (shared ? "" : "start") ? 0 : 1; });
    EXPECT_EQ(test_support::WaitChild(child), 0) << std::oct << mode;
    EXPECT_EQ(receiver->DrainTexts(child, 0),
              shared ? Strings{"log.ini passed over: ./log.ini: " + top.Path() +
                               ": writable by others"}
                     : Strings{})
        << std::oct << mode;
  }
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
                           : Strings{"log.ini passed over: ./log.ini: " + targets.Path() +
                                     ": writable by others"});
  }
}

// A file with malformed lines is used as the reader reads it, and reported
// by its first malformed line once per process and version of the file,
// however often it is loaded again (a long-running writer reloads at every
// rotation).
TEST(SettingsFile, MalformedFileIsReportedOncePerVersion) {
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << "no system-log receiver: " << whyNot;
  }
  TempDir start;
  WriteIni(start.Path(), "LogFilePath=a.log\n[BROKEN\nLogEnable=1\nfoo\n");
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  const pid_t child = test_support::StartChild([&] {
    for (int load = 0; load < 3; ++load) {
      CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
      const SettingsSearch search = LoadSettingsFile(ini, base.Get());
      if (search.Used() != &search.candidates[0] || search.malformed.size() != 2 ||
          std::string(ini.GetValue(kSection, "LogFilePath", "")) != "a.log" ||
          ini.GetBoolValue(kSection, "LogEnable", false)) {
        return 1;
      }
    }
    WriteIni(start.Path(), "LogEnable=1\nLogEnable 0\n");
    CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
    return LoadSettingsFile(ini, base.Get()).malformed.size() == 1 ? 0 : 2;
  });
  EXPECT_EQ(test_support::WaitChild(child), 0);
  EXPECT_EQ(receiver->DrainTexts(child, 0),
            (Strings{"log.ini malformed: ./log.ini: line 3: section line without ']': the keys "
                     "after it, up to the next section line, are ignored; 1 more malformed line",
                     "log.ini malformed: ./log.ini: line 3: no '=': the line is ignored"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, IniDirectory, ::testing::ValuesIn(kDirectoryRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Takes every free descriptor but `keep`, for the rest of the (child)
// process.
void LeaveFreeDescriptors(int keep) {
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) {
    taken.push_back(fd);
  }
  for (int n = 0; n < keep && !taken.empty(); ++n) {
    close(taken.back());
    taken.pop_back();
  }
}

}  // namespace

// With one descriptor free, ./log.ini opens but the climb to the root
// cannot: a shortage, which must keep the settings in force (the search
// fails) rather than pass over root's own file and fall to the defaults.
TEST(SettingsFile, DirectoryThatCannotBeExaminedFailsTheSearch) {
  TempDir start;
  ASSERT_EQ(chmod(start.Path().c_str(), 0755), 0);
  WriteIni(start.Path(), "LogFilePath=start.log\n");
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  const int status = test_support::WaitChild(test_support::StartChild([&] {
    LeaveFreeDescriptors(1);
    CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
    const SettingsSearch search = LoadSettingsFile(ini, base.Get());
    return search.outcome == SettingsLoad::kFailed &&
                   search.candidates.front().verdict == IniVerdict::kUnreadable
               ? 0
               : 1;
  }));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PathLoadedFrom(base.Get()), "start.log");
}

// Another user's ./log.ini under a lease fails its open with EAGAIN: it is
// passed over as theirs, and the search goes on to root's ./conf/log.ini.
TEST(SettingsFile, LeasedFileOfAnotherUserIsPassedOver) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root";
  }
  TempDir start;
  ASSERT_EQ(chmod(start.Path().c_str(), 01777), 0);
  ASSERT_EQ(mkdir((start / "conf").c_str(), 0755), 0);
  WriteIni(start / "conf", "LogFilePath=conf.log\n");
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const std::string planted = start / "log.ini";
  const pid_t holder = test_support::StartChild([&] {
    signal(SIGIO, SIG_IGN);  // the kernel's notice that the lease is wanted
    if (setresgid(test_support::kNobody, test_support::kNobody, test_support::kNobody) != 0 ||
        setresuid(test_support::kNobody, test_support::kNobody, test_support::kNobody) != 0) {
      return 2;
    }
    const int fd = open(planted.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      return 3;
    }
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) < 0) {
      return 4;
    }
    return 0;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the lease could not be taken";
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  const SettingsSearch search = LoadSettingsFile(ini, base.Get());
  EXPECT_EQ(write(done[1], "x", 1), 1);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) {
    close(fd);
  }
  EXPECT_EQ(test_support::WaitChild(holder), 0);
  EXPECT_EQ(search.outcome, SettingsLoad::kLoaded);
  EXPECT_EQ(search.candidates[0].verdict, IniVerdict::kPassedOver);
  EXPECT_EQ(search.candidates[0].reason, "owned by uid 65534");
  EXPECT_EQ(ini.GetValue(kSection, "LogFilePath", ""), std::string("conf.log"));
}
