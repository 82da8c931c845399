// The command line run in process, for what a started program cannot be
// given: an argument vector without even the program's path (Linux puts an
// empty one in its place). End-to-end runs are tests/tool/log_tool_test.cpp.
#include "tool/log_tool.h"

#include <string>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/test_support.h"

namespace {

TEST(LogToolCommandLine, EmptyArgumentVectorNamesTheToolInTheUsage) {
  CCLog log(false);
  char* argv[] = {nullptr};
  test_support::StdoutCapture capture;
  const int status = RunLogTool(0, argv, log);
  const std::string out = capture.Finish();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, test_support::LogToolUsage("log-tool"));
}

}  // namespace
