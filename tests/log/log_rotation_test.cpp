// Size limit and rotation of the log file, in one process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/logger_test.h"

namespace {

using test_support::FileExists;
using test_support::ListDir;
using test_support::ReadFile;
using test_support::SplitLines;
using test_support::Strings;
using test_support::TempDir;
using test_support::WriteFile;

TEST(RotatedName, SplitsTheExtensionOffTheFileNameOnly) {
  const struct {
    const char* path;
    int n;
    const char* name;
  } rows[] = {
      {"/var/log/app/diagnostic.log", 0, "/var/log/app/diagnostic.log"},
      {"/var/log/app/diagnostic.log", 1, "/var/log/app/diagnostic_1.log"},
      {"diagnostic.log", 12, "diagnostic_12.log"},
      {"diagnostic.old.log", 2, "diagnostic.old_2.log"},
      {"/var/log/applog", 1, "/var/log/applog_1"},
      {"./logs/current", 1, "./logs/current_1"},
      {"/var/log/my.app/current", 3, "/var/log/my.app/current_3"},
      {"/var/log/my.app/current.log", 1, "/var/log/my.app/current_1.log"},
      {"trailing.", 1, "trailing_1."},
  };
  for (const auto& row : rows) {
    char buffer[ROTATED_NAME_SIZE];
    EXPECT_STREQ(FormatRotatedName(row.path, row.n, buffer, sizeof buffer), row.name)
        << row.path << " #" << row.n;
  }
}

TEST(LogFileLimit, MegabytesInSixtyFourBits) {
  const struct {
    int megabytes;
    uint64_t bytes;
  } rows[] = {
      {0, 0},
      {1, 1048576},
      {20, 20971520},
      {4095, 4293918720u},
      {4096, 4294967296u},
      {5000, 5242880000u},
      {-1, 4293918720u},
      // A negative value is taken modulo 4096 megabytes, so a multiple of
      // -4096 gives no room at all.
      {-2048, 2147483648u},
      {-4095, 1048576},
      {-4096, 0},
      {-8192, 0},
      {INT_MIN, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(LogFileLimit(row.megabytes), row.bytes) << row.megabytes;
  }
}

// A logger in a temporary directory, its log file "app.log" there.
class Rotation : public test_support::LoggerTest {
protected:
  // Starts the logger with logging on, the log file app.log and keys.
  void StartApp(const test_support::IniKeys& keys) {
    test_support::IniKeys all{{"LogEnable", "1"}, {"LogFilePath", "app.log"}};
    all.insert(all.end(), keys.begin(), keys.end());
    Start(all);
  }
  void Resize(const std::string& name, off_t size) {
    ASSERT_EQ(truncate((m_dir / name).c_str(), size), 0) << name;
  }
};

TEST_F(Rotation, RecordBelowTheLimitIsAppendedAndAtTheLimitLandsInANewFile) {
  StartApp({{"LogFileSize", "20"}});
  Resize("app.log", 20971519);
  Write("appended");
  struct stat info;
  ASSERT_EQ(stat((m_dir / "app.log").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 20971519);
  EXPECT_FALSE(FileExists(m_dir / "app_1.log"));

  Write("first in new file");  // the file is now over the limit
  EXPECT_EQ(FileTexts("app.log"), Strings{"first in new file"});
  ASSERT_EQ(stat((m_dir / "app_1.log").c_str(), &info), 0);
  EXPECT_GT(info.st_size, 20971519);
  const std::string rotated = ReadFile(m_dir / "app_1.log");  // zeros, then the record
  EXPECT_EQ(rotated.substr(rotated.size() - 10), "\tappended\n");
}

// LogFileSize 0 rotates before every record: each record lands alone in a
// new live file, the rotated files keep the LogFileRotateNum records before
// it, newest first, and older ones are dropped; with LogFileRotateNum 0 the
// live file is emptied instead.
TEST_F(Rotation, LimitZeroPutsEveryRecordAloneInANewFileAndDropsTheOldest) {
  const struct {
    const char* rotateNum;
    Strings written;
    Strings kept;  // one record each in app.log, app_1.log, app_2.log...
  } rows[] = {
      {"2", {"one", "two", "three", "four"}, {"four", "three", "two"}},
      {"1", {"one", "two", "three"}, {"three", "two"}},
      {"0", {"one", "two"}, {"two"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("LogFileRotateNum ") + row.rotateNum);
    StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", row.rotateNum}});
    for (const std::string& text : row.written) {
      Write(text);
    }
    Strings names{"log.ini"};
    for (size_t n = 0; n < row.kept.size(); ++n) {
      const std::string name = n == 0 ? "app.log" : "app_" + std::to_string(n) + ".log";
      EXPECT_EQ(FileTexts(name), Strings{row.kept[n]}) << name;
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(m_dir.Path()), names);
    m_log.reset();
    for (const std::string& name : names) {
      if (name != "log.ini") {
        std::filesystem::remove(m_dir / name);
      }
    }
  }
}

// A multiple of -4096 megabytes is a limit of 0 bytes, as the README and
// log.ini(5) say: every record rotates first.
TEST_F(Rotation, MultipleOfMinus4096RotatesBeforeEveryRecord) {
  for (const char* size : {"-4096", "-2147483648"}) {
    SCOPED_TRACE(std::string("LogFileSize ") + size);
    StartApp({{"LogFileSize", size}, {"LogFileRotateNum", "3"}});
    Write("one");
    Write("two");
    EXPECT_EQ(FileTexts("app.log"), Strings{"two"});
    EXPECT_EQ(FileTexts("app_1.log"), Strings{"one"});
    m_log.reset();
    for (const char* name : {"app.log", "app_1.log"}) {
      std::filesystem::remove(m_dir / name);
    }
  }
}

TEST_F(Rotation, MissingRotatedFilesDoNotStopTheShift) {
  WriteFile(m_dir / "app_3.log", "third\n");
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "5"}});
  Write("new");
  EXPECT_EQ(ListDir(m_dir.Path()), (Strings{"app.log", "app_1.log", "app_4.log", "log.ini"}));
  EXPECT_EQ(ReadFile(m_dir / "app_4.log"), "third\n");
  EXPECT_EQ(FileTexts("app.log"), Strings{"new"});
}

TEST_F(Rotation, PathsWithoutDotsAndWithDotsInDirectories) {
  for (const char* directory : {"logs", "my.app"}) {
    ASSERT_EQ(mkdir((m_dir / directory).c_str(), 0755), 0);
  }
  for (const std::string path : {"./logs/current", "my.app/current", "multi.dot.log"}) {
    Start({{"LogEnable", "1"}, {"LogFileSize", "0"}, {"LogFileRotateNum", "3"}, {"LogFilePath", path}});
    Write("first");
    Write("second");
    char rotated[ROTATED_NAME_SIZE];
    FormatRotatedName(path.c_str(), 1, rotated, sizeof rotated);
    EXPECT_EQ(FileTexts(rotated), Strings{"first"}) << rotated;
    EXPECT_EQ(FileTexts(path), Strings{"second"}) << path;
  }
  EXPECT_TRUE(FileExists(m_dir / "logs/current_1"));
  EXPECT_TRUE(FileExists(m_dir / "my.app/current_1"));
  EXPECT_TRUE(FileExists(m_dir / "multi.dot_1.log"));
}

TEST_F(Rotation, ChangedLogIniTakesEffectAtTheRotation) {
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "3"}});
  Write("old path");
  m_dir.WriteLogIni({{"LogEnable", "1"}, {"LogFileSize", "5"}, {"LogFilePath", "moved.log"}});
  Write("new path");  // rotates app.log, then reloads
  EXPECT_EQ(FileTexts("moved.log"), Strings{"new path"});
  EXPECT_EQ(FileTexts("app_1.log"), Strings{"old path"});
  EXPECT_EQ(m_log->GetLogFileSize(), 5);
  Write("stays");  // below the new limit
  EXPECT_EQ(FileTexts("moved.log"), (Strings{"new path", "stays"}));
}

TEST_F(Rotation, FailedRenameKeepsTheLiveFileAndItsRecords) {
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "1"}});
  Write("one");
  // A non-empty directory in the way makes the rename of the live file fail.
  std::filesystem::remove(m_dir / "app_1.log");
  ASSERT_EQ(mkdir((m_dir / "app_1.log").c_str(), 0755), 0);
  WriteFile(m_dir / "app_1.log/blocker", "");
  Write("two");
  Write("three");
  EXPECT_EQ(FileTexts("app.log"), (Strings{"one", "two", "three"}));

  // Once the way is clear, a record rotates everything kept so far, but
  // only once the file has grown by 16 KiB since the failure (limit 0): a
  // rotation that fails is not tried at every record.
  std::filesystem::remove_all(m_dir / "app_1.log");
  const std::string grown(16 * 1024, 'x');
  Write(grown);
  Write("four");
  EXPECT_EQ(FileTexts("app_1.log"), (Strings{"one", "two", "three", grown}));
  EXPECT_EQ(FileTexts("app.log"), Strings{"four"});
}

TEST_F(Rotation, FailedRenameHigherUpMovesNothingBelowIt) {
  WriteFile(m_dir / "app_1.log", "older\n");
  ASSERT_EQ(mkdir((m_dir / "app_2.log").c_str(), 0755), 0);
  WriteFile(m_dir / "app_2.log/blocker", "");
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "2"}});
  Write("one");
  EXPECT_EQ(ReadFile(m_dir / "app_1.log"), "older\n");
  EXPECT_EQ(FileTexts("app.log"), Strings{"one"});
}

TEST(RotationByAnotherUser, LiveFileThatCannotBeReadIsKeptAndAppendedTo) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running log-tool as another user needs root";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);  // renames are allowed
  // Only where nobody else may rename it is log.ini read: in ./conf.
  ASSERT_EQ(mkdir((dir / "conf").c_str(), 0755), 0);
  test_support::WriteLogIni(dir / "conf", {{"LogEnable", "1"},
                                           {"LogFileSize", "0"},
                                           {"LogFileRotateNum", "2"},
                                           {"LogFilePath", "app.log"}});
  WriteFile(dir / "app.log", "kept\n");
  ASSERT_EQ(chmod((dir / "app.log").c_str(), 0622), 0);  // others may write, not read
  WriteFile(dir / "app_1.log", "older\n");
  for (const char* text : {"one", "two"}) {
    const auto run = test_support::RunProcess(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", LOG_TOOL_PATH,
         "DBGLOG_ONLY", "INFO", "a.c", "1", text},
        dir.Path());
    ASSERT_EQ(run.exitCode, 0);
  }
  const auto lines = SplitLines(ReadFile(dir / "app.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "kept");
  EXPECT_NE(lines[2].find("\ttwo"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "app_1.log"), "older\n");  // not pushed up by the retries
  EXPECT_FALSE(FileExists(dir / "app_2.log"));
}

TEST_F(Rotation, ADeviceAsTheLogFileIsNeverRotated) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making a device node needs root";
  }
  // A private node of the null device, so that a fault cannot move the real one.
  ASSERT_EQ(mknod((m_dir / "null.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  Start({{"LogEnable", "1"},
         {"LogFileSize", "0"},
         {"LogFileRotateNum", "2"},
         {"LogFilePath", "null.dev"}});
  Write("one");
  Write("two");
  struct stat info;
  ASSERT_EQ(lstat((m_dir / "null.dev").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_FALSE(FileExists(m_dir / "null_1.dev"));
}

TEST_F(Rotation, AFifoAmongTheRotatedNamesDoesNotStopTheWriter) {
  ASSERT_EQ(mkfifo((m_dir / "app_1.log").c_str(), 0644), 0);
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "3"}});
  Write("one");  // would wait for a writer on the FIFO if the probe blocked
  EXPECT_EQ(FileTexts("app.log"), Strings{"one"});
}

TEST_F(Rotation, AForkedChildDoesNotKeepTheRotationLock) {
  StartApp({{"LogFileSize", "0"}, {"LogFileRotateNum", "3"}});
  Write("one");
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  // The child shares the open log file until the pipe is closed.
  const pid_t child = test_support::StartChild([&hold] {
    close(hold[1]);
    char byte;
    return read(hold[0], &byte, 1) < 0 ? 1 : 0;
  });
  close(hold[0]);
  Write("two");  // locks the file holding "one", rotates it to _1, closes it
  const int rotated = open((m_dir / "app_1.log").c_str(), O_RDONLY);
  const bool free = rotated >= 0 && flock(rotated, LOCK_EX | LOCK_NB) == 0;
  close(rotated);
  close(hold[1]);
  EXPECT_EQ(test_support::WaitChild(child), 0);
  EXPECT_TRUE(free) << "the rotated file is still locked while the child lives";
  EXPECT_EQ(FileTexts("app_1.log"), Strings{"one"});
}

TEST_F(Rotation, LimitsOfFourGibibytesAndMoreAreNotWrapped) {
  StartApp({{"LogFileSize", "4096"}});
  Resize("app.log", 20971520);
  Write("not rotated");
  EXPECT_FALSE(FileExists(m_dir / "app_1.log"));

  Resize("app.log", 4294967296 + 10);  // sparse: costs no disk space
  Write("rotated");
  EXPECT_TRUE(FileExists(m_dir / "app_1.log"));
  EXPECT_EQ(FileTexts("app.log"), Strings{"rotated"});
}

}  // namespace
