// Both writers root has, meeting the same real faults, one table: log-tool
// (one process per record, as scripts run it) and a long-running program
// (one CCLog in this process). Each row holds for either writer: a full
// device, a nearly full one, a log.ini that is no file to read. Every
// record reaches the sinks that can take it, what the file already holds
// stays whole, and the system log is told of each record the file did not
// take.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

using test_support::ReadFile;
using test_support::Strings;
using test_support::WriteIni;
constexpr auto Texts = test_support::RecordTexts;

constexpr const char* kLoggingOn = "LogEnable=1\nLogEnableStdOutput=1\n";

enum class Writer { kLogTool, kLongRunning };

void PrintTo(Writer writer, std::ostream* out) {
  *out << (writer == Writer::kLogTool ? "LogTool" : "LongRunningWriter");
}

// What one record gave: its standard-output texts and the system-log texts
// sent while it was written.
struct Outcome {
  int exitCode = 0;  // log-tool's; 0 for the long-running writer
  Strings printed;
  Strings logged;
};

// The writer of the row in a temporary directory, the system log received;
// without a receiver the checks of the system log mark the test skipped.
class WriterFaults : public test_support::LoggerTest,
                     public ::testing::WithParamInterface<Writer> {
protected:
  void SetUp() override { StartSyslog(); }

  // Writes ./log.ini with the section lines and, for the long-running
  // writer, starts its logger from it.
  void Configure(const std::string& sectionLines) {
    WriteIni(m_dir.Path(), sectionLines);
    StartLogger();
  }
  // Starts the long-running writer's logger from what the directory holds.
  void StartLogger() {
    if (GetParam() == Writer::kLongRunning) {
      m_log.reset();
      m_log.emplace(true);
    }
  }

  // One record of facility with text, by the row's writer.
  Outcome Record(int facility, const std::string& text) {
    Outcome outcome;
    pid_t sender = getpid();
    if (GetParam() == Writer::kLogTool) {
      const char* name = facility == BOTH ? "BOTH" : "DBGLOG_ONLY";
      const auto run = test_support::RunLogTool({name, "INFO", "f.c", "1", text}, m_dir.Path());
      outcome.exitCode = run.exitCode;
      outcome.printed = Texts(run.out);
      sender = run.pid;
    } else {
      const size_t before = Printed().size();
      Write(text, facility);
      const Strings printed = Printed();
      outcome.printed.assign(printed.begin() + static_cast<long>(before), printed.end());
    }
    if (m_receiver) {
      outcome.logged = m_receiver->DrainTexts(sender, 0);
    }
    return outcome;
  }

  // Expects the system-log texts of a record, or marks the test skipped,
  // with the reason, when there is no receiver.
  void ExpectLoggedBy(const Outcome& outcome, const Strings& expected) {
    if (!m_receiver) {
      GTEST_SKIP() << "system log not checked: " << WhyNoSyslog();
    }
    EXPECT_EQ(outcome.logged, expected);
  }
};

// The file takes nothing, and the system log is told so: before the record
// where it gets it too, joined to it where it would not get it otherwise.
TEST_P(WriterFaults, DevFullTakesNothingAndTheSystemLogIsTold) {
  Configure(std::string(kLoggingOn) + "LogFilePath=/dev/full\n");
  const std::string failure = "log file write failed: /dev/full: No space left on device";
  const struct {
    int facility;
    Strings logged;
  } cases[] = {
      {BOTH, {failure, "disk full"}},
      {DBGLOG_ONLY, {failure + ": disk full"}},
      {BOTH, {failure, "disk full"}},  // told again at every record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facility == BOTH ? "BOTH" : "DBGLOG_ONLY");
    const Outcome outcome = Record(c.facility, "disk full");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.printed, Strings{"disk full"});
    ExpectLoggedBy(outcome, c.logged);
  }
}

// 64 KiB of tmpfs filled up but for one page: the first records fit, the
// one that crosses into the next page is cut short, later ones are dropped
// whole. The fragment stays (nothing cuts the live file: another writer
// may be appending behind it); once space is free again the next record
// lands glued to it and is written once more on a line of its own.
TEST_P(WriterFaults, FullDeviceDropsWholeRecordsAndKeepsThoseWritten) {
  ASSERT_EQ(mkdir((m_dir / "mnt").c_str(), 0755), 0);
  std::string whyNot;
  const auto mount = test_support::ScopedMount::Tmpfs(m_dir / "mnt", 65536, &whyNot);
  if (!mount) {
    GTEST_SKIP() << whyNot;
  }
  Configure(std::string(kLoggingOn) + "LogFilePath=mnt/app.log\n");
  test_support::FillDevice(m_dir / "mnt/filler", 4096);
  Strings before;
  for (int n = 0; n < 6; ++n) {
    before.push_back("before " + std::to_string(n) + std::string(900, '.'));  // a quarter page
  }
  std::vector<Outcome> outcomes;
  for (const std::string& text : before) {
    outcomes.push_back(Record(BOTH, text));
  }
  Strings kept = Texts(ReadFile(m_dir / "mnt/app.log"));
  // The records that made it: those before the first one missing or changed.
  const size_t fitted = static_cast<size_t>(
      std::mismatch(kept.begin(), kept.end(), before.begin(), before.end()).first - kept.begin());
  ASSERT_GT(fitted, 0u) << "not even the first record fitted";
  ASSERT_LT(fitted, before.size()) << "the device did not fill up";
  kept.resize(fitted);

  std::filesystem::remove(m_dir / "mnt/filler");
  const Strings after{"after 0", "after 1"};
  for (const std::string& text : after) {
    outcomes.push_back(Record(BOTH, text));
  }
  Strings lines = Texts(ReadFile(m_dir / "mnt/app.log"));
  ASSERT_EQ(lines.size(), fitted + 1 + after.size());
  EXPECT_TRUE(test_support::IsCutShortThenGlued(lines[fitted], before[fitted], after[0]))
      << lines[fitted];
  lines.erase(lines.begin() + static_cast<long>(fitted));
  kept.insert(kept.end(), after.begin(), after.end());
  EXPECT_EQ(lines, kept);

  Strings texts = before;
  texts.insert(texts.end(), after.begin(), after.end());
  for (size_t n = 0; n < outcomes.size(); ++n) {
    SCOPED_TRACE("record " + std::to_string(n));
    EXPECT_EQ(outcomes[n].exitCode, 0);
    EXPECT_EQ(outcomes[n].printed, Strings{texts[n]});
    // Each record the file did not take, the one cut short included, is
    // reported before the system log gets it.
    Strings logged{texts[n]};
    if (n >= fitted && n < before.size()) {
      logged.insert(logged.begin(), "log file write failed: mnt/app.log: No space left on device");
    }
    ExpectLoggedBy(outcomes[n], logged);
  }
}

// A log.ini that is no file to read is passed over like an unreadable one,
// without waiting on it: ./conf/log.ini is read instead.
TEST_P(WriterFaults, LogIniThatIsADirectoryOrAFifoIsPassedOver) {
  ASSERT_EQ(mkdir((m_dir / "conf").c_str(), 0755), 0);
  WriteIni(m_dir / "conf", std::string(kLoggingOn) + "LogFilePath=conf.log\n");
  const struct {
    const char* name;
    int (*make)(const char* path);
  } rows[] = {
      {"directory", [](const char* path) { return mkdir(path, 0755); }},
      {"fifo", [](const char* path) { return mkfifo(path, 0644); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.make((m_dir / "log.ini").c_str()), 0);
    StartLogger();
    const Outcome outcome = Record(DBGLOG_ONLY, row.name);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.printed, Strings{row.name});
    EXPECT_EQ(Texts(ReadFile(m_dir / "conf.log")), Strings{row.name});
    std::filesystem::remove(m_dir / "log.ini");
    std::filesystem::remove(m_dir / "conf.log");
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterFaults,
                         ::testing::Values(Writer::kLogTool, Writer::kLongRunning),
                         [](const auto& info) {
                           return std::string(info.param == Writer::kLogTool
                                                  ? "LogTool"
                                                  : "LongRunningWriter");
                         });

}  // namespace
