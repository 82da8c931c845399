// Construction, configuration and opening of the log file.
#include "log/CCLog.h"

#include <cerrno>
#include <cstring>
#include <string>

// Narrow names and values with no converter library; the reader is compiled
// here, header only, instead of linking the packaged library and its ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "log/log_file.h"

namespace {

constexpr const char* kIniSection = "QVCOMMONLOGGING";
constexpr size_t kOpenFailureMessageSize = 128;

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
      m_pLogFile(nullptr) {
  if (bLoadConfig) {
    LoadConfig();
  }
}

CCLog::~CCLog() {
  if (m_pLogFile != nullptr) {
    fclose(m_pLogFile);
  }
}

bool CCLog::LoadConfig() {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  for (const char* directory : INI_FILE_SEARCH_ORDER) {
    const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
    if (ini.LoadFile(candidate.c_str()) >= 0) {
      break;
    }
  }

  m_bLogEnable = ini.GetBoolValue(kIniSection, "LogEnable", false);
  m_bLogEnableStdOutput = ini.GetBoolValue(kIniSection, "LogEnableStdOutput", false);
  m_nLogLevel = static_cast<int>(ini.GetLongValue(kIniSection, "LogLevel", 0));
  m_nLogFileSize = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileSize", 20));
  m_nLogFileRotateNum = static_cast<int>(ini.GetLongValue(kIniSection, "LogFileRotateNum", 5));
  const char* path = ini.GetValue(kIniSection, "LogFilePath", DEFAULT_INI_LOG_FILE_PATH);
  std::memset(m_szLogFilePath, 0, sizeof m_szLogFilePath);
  std::strncpy(m_szLogFilePath, path, sizeof m_szLogFilePath - 1);

  CreateLogFileIfMissing(m_szLogFilePath);
  m_pLogFile = OpenLogFileForAppend(m_szLogFilePath);
  if (m_pLogFile != nullptr) {
    return true;
  }

  char message[kOpenFailureMessageSize] = {};
  const int error = errno;
  // A long path cuts the text at 127 characters, error code included.
  if (snprintf(message, sizeof message,
               "Halvistor is unable to open the file %s for error code = %d", m_szLogFilePath,
               error) < 0) {
    message[0] = '\0';
  }
  WriteSyslog(1, "", 0, message, "");
  return false;
}
