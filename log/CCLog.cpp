// Construction and configuration. Finding and trusting log.ini is
// log/settings_file.h; opening the log file is the file sink's part
// (log/file_sink.h), which reads the settings kept here through
// FileSettings.
#include "log/CCLog.h"

#include <cstring>

#include "log/commit_queue.h"
#include "log/file_sink.h"
#include "log/log_rotation.h"
#include "log/settings_file.h"

namespace {

constexpr const char* kIniSection = "QVCOMMONLOGGING";

}  // namespace

// The settings of the log file live in CCLog's members; the sink reads them
// through this view, always with m_mutex held, since it is called only so.
class CCLog::FileSettings final : public FileSink::Settings {
public:
  explicit FileSettings(CCLog& log) : m_log(log) {}

  const char* Path() const override LOGTOOL_REQUIRES(m_log.m_mutex) {
    return m_log.m_szLogFilePath;
  }
  uint64_t LimitBytes() const override LOGTOOL_REQUIRES(m_log.m_mutex) {
    return LogFileLimit(m_log.m_nLogFileSize);
  }
  int Keep() const override LOGTOOL_REQUIRES(m_log.m_mutex) {
    return m_log.m_nLogFileRotateNum;
  }
  void Reload() override LOGTOOL_REQUIRES(m_log.m_mutex) { m_log.ReadSettings(); }

private:
  CCLog& m_log;
};

CCLog CCLog::m_instance(true);

CCLog::CCLog(bool bLoadConfig)
    : m_mutex(),
      m_szLogFilePath(),
      m_bLogEnable(true),
      m_bLogEnableStdOutput(false),
      m_nLogLevel(0),
      m_nLogFileSize(0),
      m_nLogFileRotateNum(0),
      m_fileSettings(std::make_unique<FileSettings>(*this)),
      m_logFile(std::make_unique<FileSink>(*m_fileSettings, WEBSERV_USERNAME,
                                           DEFAULT_SYSLOG_IDENTITY)),
      m_commits(std::make_unique<CommitQueue>()) {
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
  ReadSettings();
  return m_logFile->Open();
}

void CCLog::ReadSettings() {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  LoadSettingsFile(ini, m_logFile->StartDirectory());

  m_bLogEnable = ini.GetBoolValue(kIniSection, "LogEnable", false);
  m_bLogEnableStdOutput = ini.GetBoolValue(kIniSection, "LogEnableStdOutput", false);
  m_nLogLevel = static_cast<int>(ini.GetLongValue(kIniSection, "LogLevel", 0));
  m_nLogFileSize = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileSize", 20));
  m_nLogFileRotateNum = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileRotateNum", 5));
  const char* path = ini.GetValue(kIniSection, "LogFilePath", DEFAULT_INI_LOG_FILE_PATH);
  std::memset(m_szLogFilePath, 0, sizeof m_szLogFilePath);
  std::strncpy(m_szLogFilePath, path, sizeof m_szLogFilePath - 1);
}
