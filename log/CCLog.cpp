// Construction and configuration. Finding and trusting log.ini is
// log/settings_file.h; opening the log file is the file sink's part
// (log/file_sink.h), which reads the settings kept here through
// FileSettings.
#include "log/CCLog.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "log/configuration_report.h"
#include "log/file_sink.h"
#include "log/log_rotation.h"
#include "log/settings_file.h"

namespace {

constexpr const char* kIniSection = "QVCOMMONLOGGING";

// Reads the keys of the section, each with its default, and notes for each
// what the file gave and whether its value was understood: a value the
// reader does not understand gives whichever default it is asked with.
class SectionReader {
public:
  SectionReader(const CSimpleIniA& ini, std::vector<SettingRead>& read)
      : m_ini(ini), m_read(read) {}

  bool Bool(const char* key, bool fallback) {
    const bool value = m_ini.GetBoolValue(kIniSection, key, fallback);
    Note(key, value ? "true" : "false",
         value == m_ini.GetBoolValue(kIniSection, key, !fallback));
    return value;
  }
  // The number's low 32 bits.
  int Int(const char* key, long fallback) {
    const long value = m_ini.GetLongValue(kIniSection, key, fallback);
    const int kept = static_cast<int>(value);
    Note(key, std::to_string(kept), value == m_ini.GetLongValue(kIniSection, key, ~fallback));
    return kept;
  }
  const char* String(const char* key, const char* fallback) {
    const char* value = m_ini.GetValue(kIniSection, key, fallback);
    Note(key, value, true);
    return value;
  }

private:
  void Note(const char* key, std::string value, bool understood) {
    SettingRead read;
    read.key = key;
    read.value = std::move(value);
    const char* given = m_ini.GetValue(kIniSection, key, nullptr);
    read.inFile = given != nullptr;
    read.understood = read.inFile && understood;
    read.fileValue = read.inFile ? given : "";
    m_read.push_back(std::move(read));
  }

  const CSimpleIniA& m_ini;
  std::vector<SettingRead>& m_read;
};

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
      m_lastLoad(std::make_unique<ConfigurationReport>()) {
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

ConfigurationReport CCLog::InspectConfiguration() const {
  const CScopedLock lock(m_mutex);
  ConfigurationReport report = *m_lastLoad;
  report.logFile = m_logFile->Inspect();
  return report;
}

void CCLog::ReadSettings() {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  ConfigurationReport& load = *m_lastLoad;
  load.search = LoadSettingsFile(ini, m_logFile->StartDirectory());
  load.settings.clear();
  SectionReader read(ini, load.settings);

  m_bLogEnable = read.Bool("LogEnable", false);
  m_bLogEnableStdOutput = read.Bool("LogEnableStdOutput", false);
  m_nLogLevel = read.Int("LogLevel", 0);
  m_nLogFileSize = read.Int("LogFileSize", 20);
  m_nLogFileRotateNum = read.Int("LogFileRotateNum", 5);
  const char* path = read.String("LogFilePath", DEFAULT_INI_LOG_FILE_PATH);
  std::memset(m_szLogFilePath, 0, sizeof m_szLogFilePath);
  std::strncpy(m_szLogFilePath, path, sizeof m_szLogFilePath - 1);
  load.settings.back().value = m_szLogFilePath;
}
