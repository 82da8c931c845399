// Construction and configuration. Opening the log file is the file sink's
// part (log/CCLogFileSink.cpp).
#include "log/CCLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

// Narrow names and values with no converter library; the reader is compiled
// here, header only, instead of linking the packaged library and its ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "log/log_file.h"
#include "log/system_log.h"

namespace {

constexpr const char* kIniSection = "QVCOMMONLOGGING";

// Why the settings file described by info may not steer this process, or
// "" when it may. log.ini names the file that root writes, rotates away and
// empties, and the current directory, searched first, is often one that
// anyone can write: only root, the effective user, or a group of theirs
// may have written the file that is read. A user's own private group under
// umask 002 stays fine.
std::string DistrustReason(const struct stat& info) {
  if (info.st_uid != 0 && info.st_uid != geteuid()) {
    return "owned by uid " + std::to_string(info.st_uid);
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return "writable by others";
  }
  if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0 && info.st_gid != getegid()) {
    return "writable by group " + std::to_string(info.st_gid);
  }
  return "";
}

// Reports a passed-over settings file once per process: log.ini is read
// again at every rotation, and a long-running writer would otherwise repeat
// the same warning each time.
void ReportDistrustOnce(const char* path, const struct stat& info, const std::string& reason) {
  static std::mutex reportedLock;
  static std::set<std::pair<dev_t, ino_t>> reported;
  {
    const std::lock_guard<std::mutex> hold(reportedLock);
    if (!reported.insert({info.st_dev, info.st_ino}).second) {
      return;
    }
  }
  const std::string report = std::string("log.ini passed over: ") + path + ": " + reason;
  SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING, report.c_str());
}

// Reads the candidate into ini; true when it loaded. Only a regular file
// counts: opening a FIFO would wait for a writer and hold the process
// before its first record, a directory makes the reader ask for a buffer
// as large as the directory's seek end (2^63 bytes on ext4), and a device
// is nobody's settings. The open follows the log file's link rule
// (log/log_file.h), so another user's link is not even opened, and never
// waits. A file that may not be trusted is passed over the same way, and
// the system log is told why; it is judged on the open descriptor, so the
// file judged is the file read.
bool LoadIniFile(CSimpleIniA& ini, const char* path) {
  const int fd = OpenLogPath(path, O_RDONLY, DEFAULT_SYSLOG_IDENTITY);
  if (fd < 0) {
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  const std::string distrust = DistrustReason(info);
  if (!distrust.empty()) {
    close(fd);
    try {
      ReportDistrustOnce(path, info, distrust);
    } catch (...) {  // no memory for the report: the file is passed over all the same
    }
    return false;
  }
  FILE* const file = fdopen(fd, "rb");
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
      m_logFile(WEBSERV_USERNAME, DEFAULT_SYSLOG_IDENTITY) {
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
  m_logFile.Close();
}

bool CCLog::LoadConfig() {
  const CScopedLock lock(m_mutex);
  return LoadConfigLocked();
}

bool CCLog::LoadConfigLocked() {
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

  return OpenLogFile();
}
