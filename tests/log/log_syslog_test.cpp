// What the logger sends to the system log, caught by a receiver of our own.
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

using test_support::kInfo;
using test_support::SyslogMessage;

class SystemLog : public test_support::LoggerTest {
protected:
  void SetUp() override {
    if (!StartSyslog()) {
      GTEST_SKIP() << WhyNoSyslog();
    }
  }

  std::string Tag() const { return "QuorvaneLumet[" + std::to_string(getpid()) + "]"; }
};

TEST_F(SystemLog, BareTextAtTheLevelsPriorityUnderTheIdentity) {
  m_dir.WriteLogIni({{"LogEnable", "1"}});
  CCLog log(true);
  const struct {
    int level;
    int header;  // facility and priority
  } rows[] = {
      {test_support::kFatal, LOG_USER | LOG_CRIT}, {test_support::kError, LOG_USER | LOG_ERR},
      {test_support::kWarn, LOG_USER | LOG_WARNING}, {kInfo, LOG_USER | LOG_INFO},
      {test_support::kDebug, LOG_USER | LOG_DEBUG}, {5, LOG_USER | LOG_DEBUG},
      {-1, LOG_USER | LOG_DEBUG}, {99, LOG_USER | LOG_DEBUG},
  };
  for (const auto& row : rows) {
    log.WriteLog(SYSLOG_ONLY, row.level, "dir/main.cpp", 42, "disk %s 100%%", "low");
  }
  const auto messages = m_receiver->Drain(getpid());
  ASSERT_EQ(messages.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(messages[i].priority, rows[i].header) << messages[i].raw;
    EXPECT_EQ(messages[i].tag, Tag());
    EXPECT_EQ(messages[i].text, "disk low 100%");  // no stamp, no position
  }
  EXPECT_EQ(test_support::ReadFile(m_dir / "diagnostic.log"), "");  // facility 1: no file
}

TEST_F(SystemLog, ThreadsWritingAtOnceKeepTheIdentity) {
  CCLog log(false);  // logging on, no file
  constexpr int kThreads = 4;
  constexpr int kRecords = 250;
  std::vector<SyslogMessage> messages;
  // The socket holds only a few datagrams: read while the threads write.
  std::thread reader(
      [&] { messages = m_receiver->Drain(getpid(), 10000, kThreads * kRecords); });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kRecords; ++i) {
        log.WriteLog(SYSLOG_ONLY, kInfo, "t.c", i, "thread %d record %d", t, i);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  reader.join();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kThreads * kRecords));
  for (const SyslogMessage& message : messages) {
    EXPECT_EQ(message.tag, Tag()) << message.raw;
  }
}

TEST_F(SystemLog, PercentSignsInTheMessageArriveUnchanged) {
  CCLog log(false);  // logging on, no file
  log.WriteLog(BOTH, test_support::kWarn, "f.c", 1, "%s", "100%s %d %n");
  const auto messages = m_receiver->Drain(getpid());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "100%s %d %n");
}

TEST_F(SystemLog, FailedOpenIsReportedOnceAtError) {
  m_dir.WriteLogIni({{"LogEnable", "0"}, {"LogFilePath", ""}});
  CCLog log(true);
  EXPECT_FALSE(log.IsLogFileOpen());
  const auto messages = m_receiver->Drain(getpid());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].priority, LOG_USER | LOG_ERR);
  EXPECT_EQ(messages[0].tag, Tag());
  EXPECT_EQ(messages[0].text, "Halvistor is unable to open the file  for error code = 2");
}

TEST_F(SystemLog, OpenFailureMessageIsCutAt127Characters) {
  const std::string path = "missing-dir/" + std::string(200, 'x');
  m_dir.WriteLogIni({{"LogFilePath", path}});
  CCLog log(true);
  const auto messages = m_receiver->Drain(getpid());
  ASSERT_EQ(messages.size(), 1u);
  const std::string full = "Halvistor is unable to open the file " + path + " for error code = 2";
  EXPECT_EQ(messages[0].text, full.substr(0, 127));
}

}  // namespace
