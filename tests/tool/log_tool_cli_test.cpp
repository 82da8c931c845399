// The command line run in process, one scenario per row: the argument
// vector as the program gets it, even one that a started program cannot
// be given (no arguments at all, not even the program's path, for which
// Linux puts an empty one in its place), against a logger started from the
// row's own log.ini. What the keywords mean, run end to end, is
// tests/tool/log_tool_test.cpp.
#include "tool/log_tool.h"

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/test_support.h"

namespace {

struct Scenario {
  const char* name;
  std::vector<const char*> argv;  // argc is its size
  int exitCode;
  // Standard output: the usage text naming usageOf when it is set, else
  // the record lines in stdoutLines.
  const char* usageOf;
  std::string stdoutLines;
  std::string fileLines;  // the log file's content
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Record lines of this process with their time stamp and process id
// written as "TIME [PID]", the way the table writes them.
std::string Masked(const std::string& text) {
  static const std::regex head(std::string(test_support::kTimeStampPattern) + R"( \[0*)" +
                               std::to_string(getpid()) + R"(\])");
  return std::regex_replace(text, head, "TIME [PID]");
}

class LogToolCommandLine : public ::testing::TestWithParam<Scenario> {};

TEST_P(LogToolCommandLine, ExitsPrintsAndWritesAsTheRowSays) {
  const Scenario& s = GetParam();
  test_support::TempDir dir;
  test_support::WriteIni(dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\n");
  const test_support::ScopedChdir inDir(dir.Path());
  CCLog log(true);
  ASSERT_TRUE(log.IsLogFileOpen());

  std::vector<char*> argv;
  for (const char* argument : s.argv) {
    argv.push_back(const_cast<char*>(argument));
  }
  argv.push_back(nullptr);
  test_support::StdoutCapture capture;
  const int status = RunLogTool(static_cast<int>(s.argv.size()), argv.data(), log);
  const std::string out = capture.Finish();

  EXPECT_EQ(status, s.exitCode);
  EXPECT_EQ(Masked(out), s.usageOf != nullptr ? test_support::LogToolUsage(s.usageOf)
                                              : s.stdoutLines);
  EXPECT_EQ(Masked(test_support::ReadFile(dir / DEFAULT_INI_LOG_FILE_PATH)), s.fileLines);
}

const Scenario kScenarios[] = {
    {"NoArgumentsAtAllNamesTheTool", {}, 1, "log-tool", "", ""},
    {"ProgramPathAlone", {"/opt/bin/log-tool"}, 1, "/opt/bin/log-tool", "", ""},
    {"FourArgumentsAreTooFew", {"./lt", "BOTH", "WARN", "a.c", "7"}, 1, "./lt", "", ""},
    {"ProgramPathIsPrintedVerbatim", {"./lt %s%n", "BOTH"}, 1, "./lt %s%n", "", ""},
    {"FiveArgumentsWriteOneRecord",
     {"log-tool", "DBGLOG_ONLY", "WARN", "src/main.cpp", "42", "disk low"},
     0,
     nullptr,
     "TIME [PID] [ WARN] [main.cpp                 (042)]\tdisk low\n",
     "TIME [PID] [ WARN] [main.cpp                 ( 42)]\tdisk low\n"},
    {"ArgumentsAfterTheFifthAreNotRead",
     {"log-tool", "BOTH", "ERROR", "b.c", "7", "first", "second", "WARN"},
     0,
     nullptr,
     "TIME [PID] [ERROR] [b.c                      (007)]\tfirst\n",
     "TIME [PID] [ERROR] [b.c                      (  7)]\tfirst\n"},
    {"SystemLogOnlyLeavesTheFileEmpty",
     {"log-tool", "SYSLOG_ONLY", "INFO", "c.c", "9", "elsewhere"},
     0,
     nullptr,
     "TIME [PID] [ INFO] [c.c                      (009)]\telsewhere\n",
     ""},
    {"TextIsNoFormat",
     {"log-tool", "DBGLOG_ONLY", "FATAL", "d.c", "1", "100% %s %n %%"},
     0,
     nullptr,
     "TIME [PID] [FATAL] [d.c                      (001)]\t100% %s %n %%\n",
     "TIME [PID] [FATAL] [d.c                      (  1)]\t100% %s %n %%\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, LogToolCommandLine, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
