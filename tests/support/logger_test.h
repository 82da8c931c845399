// The GoogleTest layer of the support library: the fixture that the logger
// tests share. The core, which fuzz targets and benchmarks link as well, is
// tests/support/test_support.h; level codes by name are tests/support/levels.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/levels.h"
#include "tests/support/test_support.h"

namespace test_support {

using Strings = std::vector<std::string>;

// A logger of the test's own, started from the log.ini the test writes into
// a temporary directory, which is the working directory while the test
// runs; standard output captured around each write, and the system log
// received when the test asks for it.
class LoggerTest : public ::testing::Test {
protected:
  // Writes log.ini with keys and starts m_log from it, in place of any
  // earlier logger; what Printed returns starts empty again.
  void Start(const IniKeys& keys);
  // Writes text through m_log as an INFO record from "f.c" line 1, with
  // standard output captured for the write alone, so that failures the
  // test reports stay visible.
  void Write(const std::string& text, int facility = DBGLOG_ONLY);
  // The record texts that Write printed since Start.
  Strings Printed() const { return RecordTexts(m_printed); }
  // The record texts of the file name in the directory.
  Strings FileTexts(const std::string& name = DEFAULT_INI_LOG_FILE_PATH) const {
    return RecordTexts(ReadFile(m_dir / name));
  }
  // Path of the file name in the directory.
  std::string LogFile(const std::string& name = DEFAULT_INI_LOG_FILE_PATH) const {
    return m_dir / name;
  }

  // Starts the system-log receiver; false, with WhyNoSyslog saying why, when
  // none can be had. The receiver's queue holds ten messages and a writer
  // blocks on a full one, so send fewer before each drain.
  bool StartSyslog();
  const std::string& WhyNoSyslog() const { return m_whyNoSyslog; }
  // Expects the texts this process sent to the system log since the last
  // drain to be expected. Without a receiver it marks the test skipped,
  // with the reason, so that a run without one never passes as checked;
  // the test's other checks still run.
  void ExpectLogged(const Strings& expected);

  TempDir m_dir;
  ScopedChdir m_cwd{m_dir.Path()};
  std::unique_ptr<SyslogReceiver> m_receiver;
  std::optional<CCLog> m_log;

private:
  std::string m_whyNoSyslog;
  std::string m_printed;
};

}  // namespace test_support
