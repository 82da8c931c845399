// log-tool run by root in a sticky directory that everybody may write (as
// /tmp), where an unprivileged user (uid 65534) has planted a link, a
// log.ini, a FIFO or a held lock: root's file elsewhere stays untouched, the run ends quickly
// with status 0 and the system log says why. The controls show that the
// administrator's own arrangements keep working.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/syslog_receiver.h"
#include "tests/support/test_support.h"

namespace {

using test_support::AsNobody;
using test_support::ModeOf;
using test_support::ReadFile;
using test_support::WriteFile;
using test_support::WriteIni;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr off_t kOneMegabyte = 1 << 20;
// The writer's lock wait comes from a budget of 50 ms; a run that takes
// seconds has stalled.
constexpr auto kQuickRun = std::chrono::seconds(5);

// What must not change about root's file.
struct FileState {
  std::string content;
  uid_t owner;
  mode_t mode;
  ino_t inode;

  static FileState Of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << " is gone";
    return {ReadFile(path), info.st_uid, info.st_mode, info.st_ino};
  }
  bool operator==(const FileState& other) const {
    return content == other.content && owner == other.owner && mode == other.mode &&
           inode == other.inode;
  }
};

struct ToolRun {
  int exitCode;
  Clock::duration took;
  Strings logged;  // system-log texts of the run
};

// A shared directory that everybody may write, sticky and root's, so that
// root's own log.ini and links in it are trusted (the same attacks without
// the sticky bit are tests/tool/hostile_table_test.cpp's); root's victim
// file in a directory of its own, and a system-log receiver.
class HostileNeighbours : public ::testing::Test {
protected:
  void SetUp() override {
    std::string whyNot;
    m_receiver = test_support::StartHostileReceiver(&whyNot);
    if (!m_receiver) {
      GTEST_SKIP() << whyNot;
    }
  }

  // Runs a shell command as uid 65534 in the shared directory; VICTIM in
  // it names root's file. With rootStandsIn, root runs it when uid 65534
  // may not: a hard link to root's file, which the kernel refuses other
  // users here (fs.protected_hardlinks=1) but allows where that is 0, its
  // default; the file it leaves is the same either way.
  void Plant(const std::string& command, bool rootStandsIn = false) {
    if (m_scene.RunAsNobody(command) == 0) {
      return;
    }
    ASSERT_TRUE(rootStandsIn) << "planting failed: " << command;
    ASSERT_EQ(m_scene.RunAsRoot(command), 0) << "planting failed even as root: " << command;
  }

  // Runs a shell command as root in the shared directory, VICTIM naming
  // root's file: root's own arrangement, before anything is planted.
  void RootArranges(const std::string& command) {
    ASSERT_EQ(m_scene.RunAsRoot(command), 0) << "root's arrangement failed: " << command;
  }

  ToolRun LogTool(const std::string& text, bool asNobody = false) {
    Strings argv{LOG_TOOL_PATH, "BOTH", "WARN", "a.c", "1", text};
    const Clock::time_point start = Clock::now();
    const auto result =
        test_support::RunProcess(asNobody ? AsNobody(argv) : argv, m_scene.shared);
    ToolRun run{result.exitCode, Clock::now() - start, {}};
    for (const auto& message : m_receiver->Drain(result.pid)) {
      run.logged.push_back(message.text);
    }
    return run;
  }

  // Everything the victim's directory holds: the victim alone, unchanged.
  void ExpectVictimUntouched(const FileState& before) {
    EXPECT_TRUE(FileState::Of(m_scene.victim) == before) << "root's file was changed";
    EXPECT_EQ(test_support::ListDir(m_scene.victimDir), Strings{"victim.txt"});
  }

  // Starts uid 65534 holding the flock lock of the file at path, and waits
  // until the lock is seen held.
  std::unique_ptr<test_support::BackgroundProcess> HoldLockAsNobody(const std::string& path) {
    auto holder = std::make_unique<test_support::BackgroundProcess>(
        AsNobody({"/bin/sh", "-c", "exec 3>>\"$0\"; flock 3; exec sleep 60", path}),
        m_scene.shared);
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(probe, 0);
    bool held = false;
    for (int tries = 0; tries < 500 && !held; ++tries) {
      held = flock(probe, LOCK_EX | LOCK_NB) != 0;
      if (!held) {
        flock(probe, LOCK_UN);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    close(probe);
    EXPECT_TRUE(held) << "the holder never took the lock";
    return holder;
  }

  static bool Mentions(const Strings& logged, const std::string& reason) {
    for (const std::string& text : logged) {
      if (text.find(reason) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Sticky, so root's own log.ini and links in it are trusted; root's
  // victim in a directory others may read.
  const test_support::HostileScene m_scene{01777, 0755};
  std::unique_ptr<test_support::SyslogReceiver> m_receiver;
};

struct HostileRow {
  const char* name;
  const char* rootIni;  // root's log.ini keys; null when root writes none
  mode_t iniMode;       // mode of root's log.ini
  bool victimFull;      // root's file already holds 1 MiB
  const char* plant;    // run as uid 65534 in the shared directory
  const char* reason;   // expected in the system log
  bool rootStandsIn = false;  // root plants when uid 65534 may not (see Plant)
  const char* rootArranges = nullptr;  // run as root before the plant (RootArranges)
};

void PrintTo(const HostileRow& row, std::ostream* out) {
  *out << row.name;
}

constexpr const char* kForeignLink = "symbolic link not followed: app.log: owned by uid 65534";
constexpr const char* kIniNamingVictim =
    "printf '[QVCOMMONLOGGING]\\nLogEnable=1\\nLogFileSize=0\\nLogFileRotateNum=0\\n"
    "LogFilePath=VICTIM\\n' > log.ini";

const HostileRow kHostileRows[] = {
    {"LinkAtLogPathKeep5Size0", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=app.log\n",
     0644, false, "ln -s VICTIM app.log", kForeignLink},
    {"LinkAtLogPathKeep0Size0", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     0644, false, "ln -s VICTIM app.log", kForeignLink},
    {"LinkAtLogPathKeep5Size1", "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=5\nLogFilePath=app.log\n",
     0644, true, "ln -s VICTIM app.log", kForeignLink},
    {"LinkAtLogPathKeep0Size1", "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     0644, true, "ln -s VICTIM app.log", kForeignLink},
    {"ForeignIni", nullptr, 0, true, kIniNamingVictim,
     "log.ini passed over: ./log.ini: owned by uid 65534"},
    {"WorldWritableIni", "LogEnable=1\nLogFilePath=app.log\n", 0666, true, kIniNamingVictim,
     "log.ini passed over: ./log.ini: writable by others"},
    {"LinkAtRotatedName", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=app.log\n",
     0644, false, "ln -s VICTIM app_1.log",
     "symbolic link not followed: app_1.log: owned by uid 65534"},
    {"FifoAtLogPath", "LogEnable=1\nLogFilePath=app.log\n", 0644, false, "mkfifo app.log",
     "Halvistor is unable to open the file app.log for error code = 6"},
    {"LinkInDirectoryPart",
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=logs/app.log\n", 0644, false,
     "ln -s \"$(dirname VICTIM)\" logs",
     "symbolic link not followed: logs/app.log: owned by uid 65534"},
    {"HardLinkAtLogPath", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     0644, false, "ln VICTIM app.log", "hard link not followed: app.log: 2 names", true},
    // A second name for one of root's symbolic links (/etc holds many),
    // which anyone may give it where fs.protected_hardlinks is 0.
    {"SecondNameOfRootsLinkAtLogPath",
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n", 0644, false,
     "ln -P roots.lnk app.log", "symbolic link not followed: app.log: 2 names", true,
     "ln -s VICTIM roots.lnk"},
    {"SecondNameOfRootsLinkInDirectoryPart",
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=logs/app.log\n", 0644, false,
     "ln -P roots-dir.lnk logs", "symbolic link not followed: logs/app.log: 2 names", true,
     "ln -s \"$(dirname VICTIM)\" roots-dir.lnk"},
    // Root's log.ini of mode 0644 that an access ACL lets uid 65534 or
    // group 65534 write: the plant rewrites it through that entry.
    {"IniWritableThroughAclUser", "LogEnable=1\nLogFilePath=app.log\n", 0644, true,
     kIniNamingVictim, "log.ini passed over: ./log.ini: writable by uid 65534 through its ACL",
     false, "setfacl -m u:65534:rw log.ini"},
    {"IniWritableThroughAclGroup", "LogEnable=1\nLogFilePath=app.log\n", 0644, true,
     kIniNamingVictim, "log.ini passed over: ./log.ini: writable by group 65534 through its ACL",
     false, "setfacl -m g:65534:rw log.ini"},
    {"IniWithSecondName", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     0644, false, "ln log.ini other.ini", "hard link not followed: ./log.ini: 2 names", true},
};

class HostileArrangement : public HostileNeighbours,
                           public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileArrangement, LeavesRootsFileAloneEndsQuicklyAndSaysWhy) {
  const HostileRow& row = GetParam();
  if (row.rootIni != nullptr) {
    WriteIni(m_scene.shared, row.rootIni);
    ASSERT_EQ(chmod((m_scene / "log.ini").c_str(), row.iniMode), 0);
  }
  if (row.rootArranges != nullptr) {
    RootArranges(row.rootArranges);
  }
  if (row.victimFull) {
    ASSERT_EQ(truncate(m_scene.victim.c_str(), kOneMegabyte), 0);
  }
  Plant(row.plant, row.rootStandsIn);
  const FileState before = FileState::Of(m_scene.victim);

  const ToolRun run = LogTool("record");

  ExpectVictimUntouched(before);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LT(run.took, kQuickRun);
  EXPECT_TRUE(Mentions(run.logged, row.reason))
      << "no \"" << row.reason << "\" among " << ::testing::PrintToString(run.logged);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileArrangement, ::testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused link is a failed open as well, reported with its error code:
// ELOOP for a symbolic link at the log path or in its directory part,
// EMLINK for a hard link.
TEST_F(HostileNeighbours, RefusedLinksAreFailedOpensWithTheirErrorCodes) {
  const struct {
    const char* path;
    const char* plant;
    const char* failure;
  } rows[] = {
      {"app.log", "ln -s VICTIM app.log",
       "Halvistor is unable to open the file app.log for error code = 40"},
      {"logs/app.log", "ln -s \"$(dirname VICTIM)\" logs",
       "Halvistor is unable to open the file logs/app.log for error code = 40"},
      {"hard.log", "ln VICTIM hard.log",
       "Halvistor is unable to open the file hard.log for error code = 31"},
  };
  for (const auto& row : rows) {
    WriteIni(m_scene.shared, std::string("LogEnable=1\nLogFilePath=") + row.path + "\n");
    Plant(row.plant, /*rootStandsIn=*/true);
    const ToolRun run = LogTool("record");
    EXPECT_TRUE(Mentions(run.logged, row.failure))
        << row.path << ": " << ::testing::PrintToString(run.logged);
  }
}

// Another user holds the rotation lock of a full log file: the record is
// kept in the file, which grows past its limit, and the first record after
// the lock is released rotates.
TEST_F(HostileNeighbours, HeldLockDelaysRotationButKeepsTheRecord) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=5\nLogFilePath=app.log\n");
  const std::string log = m_scene / "app.log";
  WriteFile(log, "old\n");
  ASSERT_EQ(truncate(log.c_str(), kOneMegabyte), 0);
  ASSERT_EQ(chmod(log.c_str(), 0622), 0);  // everybody may append, and so lock
  const auto holder = HoldLockAsNobody(log);

  const ToolRun whileHeld = LogTool("while held");
  EXPECT_EQ(whileHeld.exitCode, 0);
  EXPECT_LT(whileHeld.took, kQuickRun);
  EXPECT_TRUE(Mentions(whileHeld.logged, "rotation lock held elsewhere: app.log"))
      << ::testing::PrintToString(whileHeld.logged);
  EXPECT_FALSE(test_support::FileExists(m_scene / "app_1.log"));
  const std::string grown = ReadFile(log);
  EXPECT_GT(grown.size(), static_cast<size_t>(kOneMegabyte));
  EXPECT_EQ(test_support::RecordTexts(grown.substr(kOneMegabyte)), Strings{"while held"});

  holder->Stop();
  EXPECT_EQ(LogTool("after release").exitCode, 0);
  EXPECT_EQ(ReadFile(m_scene / "app_1.log"), grown);
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log)), Strings{"after release"});
}

// Another user fills the file to its limit (a sparse truncate, no disk
// used) and keeps its lock: every run spends at most the wait budget on it
// instead of a bound of seconds, and keeps its record.
TEST_F(HostileNeighbours, HeldLockCostsEachRunLittleAndLosesNothing) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=5\nLogFilePath=app.log\n");
  const std::string log = m_scene / "app.log";
  WriteFile(log, "");
  ASSERT_EQ(chmod(log.c_str(), 0622), 0);
  Plant("truncate -s 1M app.log");
  const auto holder = HoldLockAsNobody(log);
  Strings texts;
  Clock::duration took{};
  for (int n = 0; n < 10; ++n) {
    texts.push_back("run " + std::to_string(n));
    const ToolRun run = LogTool(texts.back());
    EXPECT_EQ(run.exitCode, 0);
    took += run.took;
    EXPECT_TRUE(Mentions(run.logged, "rotation lock held elsewhere: app.log: rotation put off"))
        << ::testing::PrintToString(run.logged);
  }
  std::printf("ten runs against a held lock: %.3f s in all\n",
              std::chrono::duration<double>(took).count());
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log).substr(kOneMegabyte)), texts);
}

// The largest size the file system allows, found by truncating: a write at
// that end fails with EFBIG.
off_t LargestFileSize(const std::string& path) {
  off_t fits = 0;
  for (off_t step = off_t{1} << 62; step > 0; step >>= 1) {
    if (truncate(path.c_str(), fits + step) == 0) {
      fits += step;
    }
  }
  EXPECT_EQ(truncate(path.c_str(), 0), 0);
  return fits;
}

// Another user grows the file to the largest size the file system allows
// and keeps its lock: the file can take no record, and the system log
// gets it instead, with the reason; nothing says it was written.
TEST_F(HostileNeighbours, FileGrownToItsLargestSizeSendsTheRecordToTheSystemLog) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=5\nLogFilePath=app.log\n");
  const std::string log = m_scene / "app.log";
  WriteFile(log, "");
  ASSERT_EQ(chmod(log.c_str(), 0622), 0);
  Plant("truncate -s " + std::to_string(LargestFileSize(log)) + " app.log");
  const auto holder = HoldLockAsNobody(log);
  const auto result = test_support::RunProcess(
      {LOG_TOOL_PATH, "DBGLOG_ONLY", "WARN", "a.c", "1", "kept somewhere"}, m_scene.shared);
  EXPECT_EQ(result.exitCode, 0);
  Strings logged;
  for (const auto& message : m_receiver->Drain(result.pid)) {
    logged.push_back(message.text);
  }
  EXPECT_EQ(logged, (Strings{"rotation lock held elsewhere: app.log: rotation put off",
                             "log file write failed: app.log: File too large: kept somewhere"}));
}

// Below the limit a record takes no lock between processes: while another
// user holds the file's lock, runs neither wait for it nor even ask.
TEST_F(HostileNeighbours, HeldLockIsNotAskedForBelowTheLimit) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFileSize=1\nLogFilePath=app.log\n");
  const std::string log = m_scene / "app.log";
  WriteFile(log, "");
  ASSERT_EQ(chmod(log.c_str(), 0622), 0);
  const auto holder = HoldLockAsNobody(log);
  Strings written;
  for (int run = 0; run < 10; ++run) {
    written.push_back("below the limit " + std::to_string(run));
    const std::string trace = m_scene / "trace";
    const auto result = test_support::RunProcess(
        {"/usr/bin/strace", "-f", "-qq", "-e", "trace=flock", "-o", trace, LOG_TOOL_PATH, "DBGLOG_ONLY",
         "INFO", "a.c", "1", written.back()},
        m_scene.shared, {test_support::WithoutLeakChecks()});
    ASSERT_EQ(result.exitCode, 0) << "strace, from the package of that name, runs log-tool";
    EXPECT_EQ(ReadFile(trace), "") << "a record below the limit asked for the lock";
  }
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log)), written);
}

// The controls: the administrator's own arrangements keep working, and
// nothing is reported for them.
TEST_F(HostileNeighbours, RootsLinkAndRootsIniAreFollowed) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFilePath=app.log\n");
  const std::string target = m_scene.victimDir + "/target.log";
  WriteFile(target, "");
  ASSERT_EQ(symlink(target.c_str(), (m_scene / "app.log").c_str()), 0);
  const ToolRun run = LogTool("through root's link");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(test_support::RecordTexts(ReadFile(target)), Strings{"through root's link"});
  EXPECT_EQ(run.logged, Strings{"through root's link"});
}

// Root's link in the directory part is followed, for the creation, the
// writes and the rotation alike.
TEST_F(HostileNeighbours, RootsDirectoryLinkIsFollowed) {
  WriteIni(m_scene.shared,
           "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=logs/app.log\n");
  const std::string target = m_scene.victimDir + "/logs";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(symlink(target.c_str(), (m_scene / "logs").c_str()), 0);
  const ToolRun first = LogTool("first");
  const ToolRun second = LogTool("second");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(test_support::RecordTexts(ReadFile(target + "/app.log")), Strings{"second"});
  EXPECT_EQ(test_support::RecordTexts(ReadFile(target + "/app_1.log")), Strings{"first"});
  EXPECT_EQ(first.logged, Strings{"first"});
  EXPECT_EQ(second.logged, Strings{"second"});
}

// An access ACL whose entries grant write to root's group alone is no
// reason to pass the file over, though its mask now grants the group
// class write; a stranger's read entry changes nothing either.
TEST_F(HostileNeighbours, RootsIniWithAnAclThatLetsNoStrangerWriteIsRead) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFilePath=app.log\n");
  ASSERT_EQ(chmod((m_scene / "log.ini").c_str(), 0644), 0);
  RootArranges("setfacl -m g::rw,u:65534:r,u:0:rw log.ini");
  ASSERT_NE(ModeOf(m_scene / "log.ini") & S_IWGRP, 0);
  const ToolRun run = LogTool("read");
  EXPECT_EQ(test_support::RecordTexts(ReadFile(m_scene / "app.log")), Strings{"read"});
  EXPECT_EQ(run.logged, Strings{"read"});
}

TEST_F(HostileNeighbours, TheEffectiveUsersOwnIniIsRead) {
  // Group-writable for the user's own group, as umask 002 leaves it.
  Plant("umask 002; printf '[QVCOMMONLOGGING]\\nLogEnable=1\\nLogFilePath=own.log\\n' > log.ini");
  const ToolRun run = LogTool("as nobody", /*asNobody=*/true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(test_support::RecordTexts(ReadFile(m_scene / "own.log")), Strings{"as nobody"});
  EXPECT_EQ(run.logged, Strings{"as nobody"});
}

TEST_F(HostileNeighbours, DevNullStillWorksAsTheLogFile) {
  WriteIni(m_scene.shared, "LogEnable=1\nLogFileSize=0\nLogFilePath=/dev/null\n");
  const ToolRun run = LogTool("into the void");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.logged, Strings{"into the void"});
}

}  // namespace
