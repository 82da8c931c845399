#include "tests/support/logger_test.h"

#include <unistd.h>

namespace test_support {

void LoggerTest::Start(const IniKeys& keys) {
  m_log.reset();
  m_dir.WriteLogIni(keys);
  m_log.emplace(true);
  m_printed.clear();
}

void LoggerTest::Write(const std::string& text, int facility) {
  StdoutCapture capture;
  m_log->WriteLog(facility, kInfo, "f.c", 1, "%s", text.c_str());
  m_printed += capture.Finish();
}

bool LoggerTest::StartSyslog() {
  m_receiver = SyslogReceiver::Start(&m_whyNoSyslog);
  return m_receiver != nullptr;
}

void LoggerTest::ExpectLogged(const Strings& expected) {
  if (!m_receiver) {
    GTEST_SKIP() << "system log not checked: " << m_whyNoSyslog;
  }
  EXPECT_EQ(m_receiver->DrainTexts(getpid()), expected);
}

}  // namespace test_support
