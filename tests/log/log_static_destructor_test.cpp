// A record written by the destructor of a static object while the process
// exits, after the thread's own objects are gone, still reaches the log
// file whole: the line buffer a thread keeps must outlive them.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kChildVariable = "LOGTOOL_TEST_LOG_IN_STATIC_DESTRUCTOR";

CCLog& Logger() {
  static CCLog log(true);
  return log;
}

// Made after the logger, so destroyed before it, as a host program's
// objects are.
struct LogsWhenDestroyed {
  ~LogsWhenDestroyed() { Logger().WriteLog(DBGLOG_ONLY, 3, "exit.c", 2, "%s", "destroyed"); }
};

// The child half: runs only in the process that the test below starts.
TEST(LogInStaticDestructorChild, WritesBeforeExitAndFromADestructor) {
  if (std::getenv(kChildVariable) == nullptr) {
    GTEST_SKIP() << "runs only as the child of LogInStaticDestructor";
  }
  Logger().WriteLog(DBGLOG_ONLY, 3, "exit.c", 1, "%s", "before exit");
  static LogsWhenDestroyed logsWhenDestroyed;
}

TEST(LogInStaticDestructor, RecordFromTheDestructorIsWritten) {
  const test_support::TempDir dir;
  test_support::WriteIni(dir.Path(), "LogEnable=1\n");
  const auto run = test_support::RunProcess(
      {"/proc/self/exe", "--gtest_filter=LogInStaticDestructorChild.*"}, dir.Path(),
      {std::string(kChildVariable) + "=1"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(test_support::RecordTexts(test_support::ReadFile(dir / "diagnostic.log")),
            (std::vector<std::string>{"before exit", "destroyed"}));
}

}  // namespace
