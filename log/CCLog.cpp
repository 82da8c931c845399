// Construction and configuration: log.ini read into one value
// (log/log_settings.h) and swapped in whole, or kept on a failure. Finding
// and trusting log.ini is log/settings_file.h; opening the log file is the
// file sink's part (log/file_sink.h), which is handed the settings it
// follows.
#include "log/CCLog.h"

#include <syslog.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "log/commit_queue.h"
#include "log/configuration_report.h"
#include "log/file_sink.h"
#include "log/log_rotation.h"
#include "log/log_settings.h"
#include "log/rate_limit.h"
#include "log/settings_file.h"
#include "log/start_directory.h"
#include "log/system_log.h"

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

// A load of log.ini that failed is tried again by a record this long after.
constexpr std::chrono::seconds kReloadPause{1};

// The six keys of log.ini and their defaults, read from ini in the order of
// the table of settings; what each came to goes into read.
LogSettings ReadKeys(const CSimpleIniA& ini, std::vector<SettingRead>& read) {
  SectionReader keys(ini, read);
  LogSettings settings;
  settings.enable = keys.Bool("LogEnable", false);
  settings.stdOutput = keys.Bool("LogEnableStdOutput", false);
  settings.level = keys.Int("LogLevel", 0);
  settings.fileSize = keys.Int("LogFileSize", 20);
  settings.rotateNum = keys.Int("LogFileRotateNum", 5);
  const char* path = keys.String("LogFilePath", DEFAULT_INI_LOG_FILE_PATH);
  settings.path.assign(path, strnlen(path, 1023));
  read.back().value = settings.path;
  return settings;
}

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
      m_reloadRetry(std::make_unique<RateLimit>(kReloadPause, 1)),
      m_start(std::make_unique<StartDirectory>()),
      // The sink calls back only from Write, which runs under m_mutex.
      m_logFile(std::make_unique<FileSink>(
          *m_start, WEBSERV_USERNAME, DEFAULT_SYSLOG_IDENTITY,
          [this]() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS { return ReloadSettings(); })),
      m_lastLoad(std::make_unique<ConfigurationReport>()),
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
  try {
    if (!ReloadSettings() && !m_settingsLoaded) {
      return false;  // no path known yet: the retry opens the file
    }
    return m_logFile->Open(FileSettingsInForce());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ConfigurationReport CCLog::InspectConfiguration() const {
  const CScopedLock lock(m_mutex);
  ConfigurationReport report = *m_lastLoad;
  report.logFile = m_logFile->Inspect();
  return report;
}

LogFileSettings CCLog::FileSettingsInForce() const {
  return {m_szLogFilePath, LogFileLimit(m_nLogFileSize), m_nLogFileRotateNum};
}

std::optional<LogFileSettings> CCLog::ReloadSettings() {
  std::optional<LogSettings> loaded;
  SettingsLoad load = SettingsLoad::kFailed;
  try {
    CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
    SettingsSearch search = LoadSettingsFile(ini, m_start->Get());
    load = search.outcome;
    if (load != SettingsLoad::kFailed) {
      std::vector<SettingRead> read;
      loaded = ReadKeys(ini, read);
      m_lastLoad->settings = std::move(read);
    }
    m_lastLoad->search = std::move(search);
  } catch (const std::bad_alloc&) {
    loaded.reset();
  }
  // The three reports below go out once per change of state, which only
  // root's own log.ini or the process's own shortage can bring about: they
  // bypass the report limit, which another user's planted names may have
  // used up.
  if (!loaded) {
    // A passing shortage must not switch logging off: the settings in
    // force stay, and a later record reads log.ini again.
    if (!m_reloadDue) {
      SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING,
                 "log.ini could not be read: settings kept, read again later");
    }
    m_reloadDue = true;
    m_reloadRetry->Drain(RateLimit::Clock::now());
    return std::nullopt;
  }
  if (m_settingsLoaded && m_bLogEnable && !loaded->enable) {
    SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING,
               load == SettingsLoad::kNone ? "logging switched off: no log.ini to read"
                                           : "logging switched off by log.ini");
  }
  if (m_reloadDue) {
    // The report of the failure may not have gone out: a shortage of
    // descriptors leaves none for the system log either.
    SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING,
               "log.ini read again: the settings in force were kept while it could not be read");
  }
  m_reloadDue = false;
  m_settingsLoaded = true;
  m_bLogEnable = loaded->enable;
  m_bLogEnableStdOutput = loaded->stdOutput;
  m_nLogLevel = loaded->level;
  m_nLogFileSize = loaded->fileSize;
  m_nLogFileRotateNum = loaded->rotateNum;
  std::memset(m_szLogFilePath, 0, sizeof m_szLogFilePath);
  std::memcpy(m_szLogFilePath, loaded->path.data(), loaded->path.size());
  return FileSettingsInForce();
}

void CCLog::RetryReload() {
  if (!m_reloadRetry->Allow(RateLimit::Clock::now())) {
    return;
  }
  if (const std::optional<LogFileSettings> file = ReloadSettings()) {
    m_logFile->Open(*file);
  }
}
