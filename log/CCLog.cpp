// Construction and configuration. Finding and trusting log.ini is
// log/settings_file.h; opening the log file is the file sink's part
// (log/CCLogFileSink.cpp).
#include "log/CCLog.h"

#include <cstring>

#include "log/file_sink.h"
#include "log/settings_file.h"

namespace {

constexpr const char* kIniSection = "QVCOMMONLOGGING";

}  // namespace

CCLog CCLog::m_instance(true);

CCLog::CCLog(bool bLoadConfig)
    : m_mutex(),
      m_szLogFilePath(),
      m_bLogEnable(true),
      m_bLogEnableStdOutput(false),
      m_nLogLevel(0),
      m_nLogFileSize(0),
      m_nLogFileRotateNum(0),
      m_logFile(std::make_unique<FileSink>(WEBSERV_USERNAME, DEFAULT_SYSLOG_IDENTITY)) {
  if (bLoadConfig) {
    LoadConfig();
  }
}

CCLog::~CCLog() {
  // Objects destroyed after this one may still log while the process
  // exits: switch logging off first, so that they find nothing to write to
  // instead of a closed stream.
  m_bLogEnable = false;
  const CScopedLock lock(m_mutex);
  m_logFile->Close();
}

bool CCLog::LoadConfig() {
  const CScopedLock lock(m_mutex);
  return LoadConfigLocked();
}

bool CCLog::LoadConfigLocked() {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  LoadSettingsFile(ini, AT_FDCWD);

  m_bLogEnable = ini.GetBoolValue(kIniSection, "LogEnable", false);
  m_bLogEnableStdOutput = ini.GetBoolValue(kIniSection, "LogEnableStdOutput", false);
  m_nLogLevel = static_cast<int>(ini.GetLongValue(kIniSection, "LogLevel", 0));
  m_nLogFileSize = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileSize", 20));
  m_nLogFileRotateNum = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileRotateNum", 5));
  const char* path = ini.GetValue(kIniSection, "LogFilePath", DEFAULT_INI_LOG_FILE_PATH);
  std::memset(m_szLogFilePath, 0, sizeof m_szLogFilePath);
  std::strncpy(m_szLogFilePath, path, sizeof m_szLogFilePath - 1);

  return OpenLogFile();
}
