// log-tool end to end: the built program in a temporary directory whose
// log.ini the test wrote.
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::RunLogTool;
using test_support::SplitLines;
using test_support::TempDir;

constexpr const char* kLoggingOn = "LogEnable=1\nLogEnableStdOutput=1\n";

struct Scenario {
  const char* name;
  const char* ini;  // lines of the section; null for no log.ini at all
  std::vector<std::string> arguments;
  int exitCode;
  // What follows timestamp and pid on the one line of the log file and of
  // standard output; empty when nothing may be written there.
  std::string fileTail;
  std::string stdoutTail;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// The part of a record line of process pid after its time stamp and pid.
std::string Tail(const std::string& line, pid_t pid) {
  const auto record = test_support::ParseRecordLine(line);
  return record && record->pid == pid ? record->afterPid
                                      : "<no record line of process " + std::to_string(pid) +
                                            ": " + line + ">";
}

class LogToolScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(LogToolScenario, WritesTheExpectedLines) {
  const Scenario& s = GetParam();
  TempDir dir;
  if (s.ini != nullptr) {
    test_support::WriteIni(dir.Path(), s.ini);
  }
  const auto result = RunLogTool(s.arguments, dir.Path());
  EXPECT_EQ(result.exitCode, s.exitCode);

  const auto fileLines = SplitLines(ReadFile(dir / "diagnostic.log"));
  if (s.fileTail.empty()) {
    EXPECT_TRUE(fileLines.empty());
  } else {
    ASSERT_EQ(fileLines.size(), 1u);
    EXPECT_EQ(Tail(fileLines[0], result.pid), s.fileTail);
  }
  const auto outLines = SplitLines(result.out);
  if (s.stdoutTail.empty()) {
    EXPECT_TRUE(outLines.empty()) << result.out;
  } else {
    ASSERT_EQ(outLines.size(), 1u) << result.out;
    EXPECT_EQ(Tail(outLines[0], result.pid), s.stdoutTail);
  }
}

const Scenario kScenarios[] = {
    {"WarnRecord", kLoggingOn, {"DBGLOG_ONLY", "WARN", "src/main.cpp", "42", "disk low"}, 0,
     "[ WARN] [main.cpp                 ( 42)]\tdisk low",
     "[ WARN] [main.cpp                 (042)]\tdisk low"},
    {"ArgumentsAfterTheFifthChangeNothing", kLoggingOn,
     {"BOTH", "ERROR", "a.c", "1", "text", "extra", "more"}, 0,
     "[ERROR] [a.c                      (  1)]\ttext",
     "[ERROR] [a.c                      (001)]\ttext"},
    {"LowerCaseFacilityIsNotAKeyword", kLoggingOn, {"syslog_only", "INFO", "a.c", "1", "t"}, 0,
     "[ INFO] [a.c                      (  1)]\tt", "[ INFO] [a.c                      (001)]\tt"},
    {"UsageSpellingOfTheFacilityFallsBackToTheFile", kLoggingOn,
     {"DBGLONG_ONLY", "FATAL", "a.c", "1", "t"}, 0,
     "[FATAL] [a.c                      (  1)]\tt", "[FATAL] [a.c                      (001)]\tt"},
    {"SyslogOnlyWritesNoFile", kLoggingOn, {"SYSLOG_ONLY", "INFO", "a.c", "1", "t"}, 0, "",
     "[ INFO] [a.c                      (001)]\tt"},
    {"DebugIsNotALevelKeyword", kLoggingOn, {"DBGLOG_ONLY", "DEBUG", "a.c", "1", "t"}, 0,
     "[DEBUG] [a.c                      (  1)]\tt", "[DEBUG] [a.c                      (001)]\tt"},
    {"LowerCaseLevelIsNotAKeyword", kLoggingOn, {"DBGLOG_ONLY", "fatal", "a.c", "1", "t"}, 0,
     "[DEBUG] [a.c                      (  1)]\tt", "[DEBUG] [a.c                      (001)]\tt"},
    {"LogDebugKeyword", kLoggingOn, {"DBGLOG_ONLY", "LOGDEBUG", "a.c", "1", "t"}, 0,
     "[DEBUG] [a.c                      (  1)]\tt", "[DEBUG] [a.c                      (001)]\tt"},
    {"LineNumberStopsAtTheFirstNonDigit", kLoggingOn, {"DBGLOG_ONLY", "INFO", "a.c", "12abc", "t"},
     0, "[ INFO] [a.c                      ( 12)]\tt", "[ INFO] [a.c                      (012)]\tt"},
    {"LineNumberWithoutDigitsIsZero", kLoggingOn, {"DBGLOG_ONLY", "INFO", "a.c", "abc", "t"}, 0,
     "[ INFO] [a.c                      (  0)]\tt", "[ INFO] [a.c                      (000)]\tt"},
    {"LineNumberWithBlankAndSign", kLoggingOn, {"DBGLOG_ONLY", "INFO", "a.c", " -3", "t"}, 0,
     "[ INFO] [a.c                      ( -3)]\tt", "[ INFO] [a.c                      (-03)]\tt"},
    {"LineNumberKeepsItsLow32Bits", kLoggingOn,
     {"DBGLOG_ONLY", "INFO", "a.c", "4294967338", "t"}, 0,
     "[ INFO] [a.c                      ( 42)]\tt", "[ INFO] [a.c                      (042)]\tt"},
    {"PercentSignsAreWrittenVerbatim", kLoggingOn,
     {"DBGLOG_ONLY", "INFO", "a.c", "1", "100% %s %d %n"}, 0,
     "[ INFO] [a.c                      (  1)]\t100% %s %d %n",
     "[ INFO] [a.c                      (001)]\t100% %s %d %n"},
    {"EmptyText", kLoggingOn, {"DBGLOG_ONLY", "INFO", "a.c", "1", ""}, 0,
     "[ INFO] [a.c                      (  1)]\t", "[ INFO] [a.c                      (001)]\t"},
    {"LoggingOff", "LogEnable=0\nLogEnableStdOutput=1\n", {"BOTH", "INFO", "a.c", "1", "t"}, 0,
     "", ""},
    {"NoLogIni", nullptr, {"BOTH", "INFO", "a.c", "1", "t"}, 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LogToolScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogTool, TooFewArgumentsPrintUsageAndExit1AfterTheLoggerStarted) {
  TempDir dir;
  test_support::WriteIni(dir.Path(), kLoggingOn);
  const auto result = RunLogTool({"BOTH", "WARN", "a.c", "1"}, dir.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, test_support::LogToolUsage(LOG_TOOL_PATH));
  EXPECT_TRUE(test_support::FileExists(dir / "diagnostic.log"));  // created at start-up
  EXPECT_EQ(ReadFile(dir / "diagnostic.log"), "");
}

TEST(LogTool, RecordsReachTheSystemLogWithPriorityTagAndBareText) {
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  TempDir dir;
  test_support::WriteIni(dir.Path(), "LogEnable=1\n");
  const auto warn = RunLogTool({"BOTH", "WARN", "src/main.cpp", "42", "disk low"}, dir.Path());
  const auto warnMessages = receiver->Drain(warn.pid);
  const auto fatal = RunLogTool({"SYSLOG_ONLY", "FATAL", "a.c", "1", "100%s"}, dir.Path());
  const auto fatalMessages = receiver->Drain(fatal.pid);
  ASSERT_EQ(warn.exitCode, 0);
  ASSERT_EQ(fatal.exitCode, 0);
  ASSERT_EQ(warnMessages.size(), 1u);
  EXPECT_EQ(warnMessages[0].priority, LOG_USER | LOG_WARNING);
  EXPECT_EQ(warnMessages[0].tag, "QuorvaneLumet[" + std::to_string(warn.pid) + "]");
  EXPECT_EQ(warnMessages[0].text, "disk low");
  ASSERT_EQ(fatalMessages.size(), 1u);
  EXPECT_EQ(fatalMessages[0].priority, LOG_USER | LOG_CRIT);
  EXPECT_EQ(fatalMessages[0].text, "100%s");
  EXPECT_EQ(SplitLines(ReadFile(dir / "diagnostic.log")).size(), 1u);
}

TEST(LogTool, FailedOpenIsReportedAndTheRecordStillReachesTheSystemLog) {
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  TempDir dir;
  test_support::WriteIni(dir.Path(), "LogEnable=1\nLogFilePath=\n");
  const auto run = RunLogTool({"BOTH", "INFO", "a.c", "1", "still here"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  const auto messages = receiver->Drain(run.pid);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].priority, LOG_USER | LOG_ERR);
  EXPECT_EQ(messages[0].text, "Halvistor is unable to open the file  for error code = 2");
  EXPECT_EQ(messages[1].priority, LOG_USER | LOG_INFO);
  EXPECT_EQ(messages[1].text, "still here");
}

}  // namespace
