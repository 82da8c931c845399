// A program that links the logging service follows the same rules as
// log-tool when another user has planted a link at its log path, or holds
// the rotation lock of its full log file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/levels.h"
#include "tests/support/syslog_receiver.h"
#include "tests/support/hostile_scene.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;

TEST(HostileNeighboursInProcess, ForeignLinkAtTheLogPathIsNotFollowed) {
  std::string whyNot;
  const auto receiver = test_support::StartHostileReceiver(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  const test_support::HostileScene scene(01777);  // sticky: root's log.ini in it is read
  const std::string& victim = scene.victim;
  ASSERT_EQ(scene.RunAsNobody("ln -s VICTIM app.log"), 0);
  test_support::WriteIni(scene.shared,
                         "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n");

  {
    const test_support::ScopedChdir inShared(scene.shared);
    CCLog logger(true);
    EXPECT_FALSE(logger.IsLogFileOpen());
    logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, __FILE__, __LINE__, "%s", "record");
  }

  EXPECT_EQ(ReadFile(victim), "precious\n");
  struct stat info {};
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  std::vector<std::string> logged;
  for (const auto& message : receiver->Drain(getpid())) {
    logged.push_back(message.text);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "symbolic link not followed: app.log: owned by uid 65534",
                        "Halvistor is unable to open the file app.log for error code = 40"}));
}

// flock locks belong to an open file description, so a second open of the
// file in this process is a holder the logger must wait for. One record
// spends the wait budget; the following ones find it spent while the lock
// stays held, and the first one after its release rotates.
TEST(HostileNeighboursInProcess, HeldRotationLockStallsOneRecordOnly) {
  TempDir dir;
  test_support::WriteIni(dir.Path(),
                         "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=2\nLogFilePath=app.log\n");
  const std::string log = dir / "app.log";
  test_support::WriteFile(log, "old\n");
  ASSERT_EQ(truncate(log.c_str(), 1 << 20), 0);
  const int holder = open(log.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  const test_support::ScopedChdir inDir(dir.Path());
  CCLog logger(true);
  ASSERT_TRUE(logger.IsLogFileOpen());
  logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", "waits");
  const auto start = std::chrono::steady_clock::now();
  logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 2, "%s", "does not wait");
  // Far below a second: the budget that the first record spent is gone.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(test_support::FileExists(dir / "app_1.log"));
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log).substr(1 << 20)),
            (std::vector<std::string>{"waits", "does not wait"}));

  close(holder);
  logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 3, "%s", "rotates");
  EXPECT_TRUE(test_support::FileExists(dir / "app_1.log"));
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log)), std::vector<std::string>{"rotates"});
}

}  // namespace

namespace {

// A program that moves to another working directory after its start, as
// daemons do, keeps the directory it started in for everything relative:
// another user who forces a rotation (one truncate of the 0622 file) makes
// it read log.ini there again, not in the new directory, and a failed open
// is tried again there too; nothing is created where the program moved.
TEST(HostileNeighboursInProcess, ChangedWorkingDirectoryKeepsTheStartDirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root";
  }
  TempDir start;  // root's own: others may only reach the file in it
  ASSERT_EQ(chmod(start.Path().c_str(), 0755), 0);
  TempDir moved;  // everybody may write it, as "/tmp" and the like
  ASSERT_EQ(chmod(moved.Path().c_str(), 01777), 0);
  test_support::WriteIni(start.Path(),
                         "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=2\nLogFilePath=app.log\n");
  const std::string log = start / "app.log";
  const test_support::ScopedChdir inStart(start.Path());
  CCLog writer(true);
  ASSERT_TRUE(writer.IsLogFileOpen());
  const test_support::ScopedChdir away(moved.Path());
  writer.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", "before");
  const auto forced =
      test_support::RunProcess(test_support::AsNobody({"/usr/bin/truncate", "-s", "1M", log}),
                               moved.Path());
  ASSERT_EQ(forced.exitCode, 0);
  writer.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 2, "%s", "rotates");
  writer.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 3, "%s", "after");
  EXPECT_TRUE(writer.IsLogEnabled()) << "the reload read another log.ini";
  EXPECT_EQ(test_support::RecordTexts(ReadFile(log)),
            (std::vector<std::string>{"rotates", "after"}));
  EXPECT_EQ(test_support::ListDir(moved.Path()), std::vector<std::string>{});
}

TEST(HostileNeighboursInProcess, RetriedOpenUsesTheStartDirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root";
  }
  TempDir start;
  TempDir moved;
  ASSERT_EQ(chmod(moved.Path().c_str(), 01777), 0);
  test_support::WriteIni(start.Path(), "LogEnable=1\nLogFilePath=logs/app.log\n");
  std::unique_ptr<CCLog> writer;
  {
    const test_support::ScopedChdir inStart(start.Path());
    writer = std::make_unique<CCLog>(true);
  }
  ASSERT_FALSE(writer->IsLogFileOpen());  // logs/ is not there yet
  const test_support::ScopedChdir away(moved.Path());
  // Another user makes the directory in the program's new working one.
  ASSERT_EQ(test_support::RunProcess(test_support::AsNobody({"/bin/mkdir", "logs"}), moved.Path())
                .exitCode,
            0);
  ASSERT_EQ(mkdir((start / "logs").c_str(), 0755), 0);
  // A failed open is tried again by a record a second after it at most.
  const auto retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  while (std::chrono::steady_clock::now() < retryAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  writer->WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", "retried");
  EXPECT_EQ(test_support::RecordTexts(ReadFile(start / "logs/app.log")),
            std::vector<std::string>{"retried"});
  EXPECT_EQ(test_support::ListDir(moved / "logs"), std::vector<std::string>{});
}

// A log file refused for a directory of its path that others may change is
// reported once; the retry walks the whole path again, in silence, and
// takes the file once the directory is fixed.
TEST(HostileNeighboursInProcess, RefusedPathIsJudgedAgainByTheRetry) {
  std::string whyNot;
  const auto receiver = test_support::StartHostileReceiver(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  TempDir start;
  ASSERT_EQ(chmod(start.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((start / "shared").c_str(), 0777), 0);
  ASSERT_EQ(chmod((start / "shared").c_str(), 0777), 0);
  test_support::WriteIni(start.Path(), "LogEnable=1\nLogFilePath=shared/app.log\n");
  std::unique_ptr<CCLog> writer;
  {
    const test_support::ScopedChdir inStart(start.Path());
    writer = std::make_unique<CCLog>(true);
  }
  EXPECT_FALSE(writer->IsLogFileOpen());
  EXPECT_FALSE(test_support::FileExists(start / "shared/app.log"));  // not even created
  EXPECT_EQ(receiver->DrainTexts(getpid(), 0),
            (std::vector<std::string>{
                "log file refused: shared/app.log: " + start / "shared" + ": writable by others",
                "Halvistor is unable to open the file shared/app.log for error code = 1"}));

  ASSERT_EQ(chmod((start / "shared").c_str(), 0755), 0);
  const auto retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  while (std::chrono::steady_clock::now() < retryAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  writer->WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", "retried");
  EXPECT_EQ(test_support::RecordTexts(ReadFile(start / "shared/app.log")),
            std::vector<std::string>{"retried"});
  EXPECT_EQ(receiver->DrainTexts(getpid(), 0), std::vector<std::string>{});
}

}  // namespace
