// Records written while the process exits, after the process's logger has
// been destroyed, are dropped without touching the closed log file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

constexpr const char* kChildVariable = "LOGTOOL_TEST_LOG_AT_EXIT";

bool g_logAtExit = false;

void LogAtExit() {
  if (g_logAtExit) {
    // Takes the lowest free descriptor, which the logger's closed log file
    // has just given back: a record written through the stale stream would
    // land here.
    const int unrelated = open("unrelated.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CCLog::m_instance.WriteLog(DBGLOG_ONLY, test_support::kInfo, "exit.c", 1, "after the logger");
    close(unrelated);
  }
}

// Registered before any static object is built, so that it runs after the
// logger's destructor, as an exit handler of another library would.
__attribute__((constructor(101))) void RegisterBeforeTheLogger() {
  atexit(LogAtExit);
}

// The child half: runs only in the process that the test below starts.
TEST(LoggerAtExitChild, WritesBeforeAndAfterTheLoggerIsGone) {
  if (std::getenv(kChildVariable) == nullptr) {
    GTEST_SKIP() << "runs only as the child of LoggerAtExit";
  }
  CCLog::m_instance.WriteLog(DBGLOG_ONLY, test_support::kInfo, "exit.c", 1, "before exit");
  g_logAtExit = true;
}

TEST(LoggerAtExit, RecordsAfterTheLoggerIsDestroyedAreDropped) {
  test_support::TempDir dir;
  dir.WriteLogIni({{"LogEnable", "1"}});
  const auto run = test_support::RunProcess(
      {"/proc/self/exe", "--gtest_filter=LoggerAtExitChild.*"}, dir.Path(),
      {std::string(kChildVariable) + "=1"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(test_support::RecordTexts(test_support::ReadFile(dir / "diagnostic.log")),
            std::vector<std::string>{"before exit"});
  EXPECT_TRUE(test_support::FileExists(dir / "unrelated.txt"));
  EXPECT_EQ(test_support::ReadFile(dir / "unrelated.txt"), "");
}

}  // namespace
