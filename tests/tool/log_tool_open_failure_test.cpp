// The open-failure report names the reason the log file could not be
// created, not the append open's "no such file" that follows from it.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/syslog_receiver.h"
#include "tests/support/test_support.h"

namespace {

struct OpenFailureRow {
  const char* name;
  const char* logFilePath;  // relative to the run's directory
  int errorCode;
};

void PrintTo(const OpenFailureRow& row, std::ostream* out) {
  *out << row.name;
}

const OpenFailureRow kOpenFailureRows[] = {
    {"UnwritableDirectory", "readonly/app.log", 13},  // EACCES from the creation
    {"MissingDirectory", "missing/app.log", 2},       // ENOENT
};

class OpenFailureReport : public ::testing::TestWithParam<OpenFailureRow> {};

TEST_P(OpenFailureReport, NamesTheCreationsError) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running log-tool as uid 65534 needs root";
  }
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << "no system-log receiver: " << whyNot;
  }
  const OpenFailureRow& row = GetParam();
  test_support::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "readonly").c_str(), 0555), 0);
  test_support::WriteIni(dir.Path(),
                         std::string("LogEnable=1\nLogFilePath=") + row.logFilePath + "\n");

  const auto run = test_support::RunProcess(
      test_support::AsNobody({LOG_TOOL_PATH, "SYSLOG_ONLY", "INFO", "a.c", "1", "record"}),
      dir.Path());

  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> logged;
  for (const auto& message : receiver->Drain(run.pid)) {
    logged.push_back(message.text);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{std::string("Halvistor is unable to open the file ") +
                                                  row.logFilePath + " for error code = " +
                                                  std::to_string(row.errorCode),
                                              "record"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFailureReport, ::testing::ValuesIn(kOpenFailureRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
