// Construction, configuration and opening of the log file.
#include "log/CCLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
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

// Reads the candidate into ini; true when it loaded. A directory or a FIFO
// at the path counts as a file that does not load: opening a FIFO would
// wait for a writer and hold the process before its first record, and a
// directory makes the reader ask for a buffer as large as the directory's
// seek end (2^63 bytes on ext4). The open itself never waits.
bool LoadIniFile(CSimpleIniA& ini, const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info;
  FILE* const file = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISFIFO(info.st_mode)
                         ? fdopen(fd, "rb")
                         : nullptr;
  if (file == nullptr) {
    close(fd);
    return false;
  }
  const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, fclose);
  return ini.LoadFile(file) >= 0;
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
      m_pLogFile(nullptr) {
  if (bLoadConfig) {
    LoadConfig();
  }
}

CCLog::~CCLog() {
  // Objects destroyed after this one may still log while the process
  // exits: switch logging off first, so that they find nothing to write to
  // instead of a closed stream.
  m_bLogEnable = false;
  if (m_mutex.IsInitialized()) {
    m_mutex.Lock();
  }
  if (m_pLogFile != nullptr) {
    fclose(m_pLogFile);
    m_pLogFile = nullptr;
  }
  if (m_mutex.IsInitialized()) {
    m_mutex.Unlock();
  }
}

bool CCLog::LoadConfig() {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  for (const char* directory : INI_FILE_SEARCH_ORDER) {
    const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
    if (LoadIniFile(ini, candidate.c_str())) {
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
