#include "log/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "log/CCLog.h"
#include "log/log_file.h"
#include "log/system_log.h"

namespace {

bool IsTrustedUser(uid_t uid) {
  return uid == 0 || uid == geteuid();
}

bool IsTrustedGroup(gid_t gid) {
  return gid == 0 || gid == getegid();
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
// (log/log_file.h), so another user's link is not even opened, nor a file
// with a second name (where fs.protected_hardlinks is 0, anyone may give
// root's log.ini of another place a name in a directory of theirs, where
// its relative LogFilePath names a file of their choosing), and never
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

// A user's own private group under umask 002 stays trusted.
std::string DistrustReason(const struct stat& info) {
  if (!IsTrustedUser(info.st_uid)) {
    return "owned by uid " + std::to_string(info.st_uid);
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return "writable by others";
  }
  if ((info.st_mode & S_IWGRP) != 0 && !IsTrustedGroup(info.st_gid)) {
    return "writable by group " + std::to_string(info.st_gid);
  }
  return "";
}

void LoadSettingsFile(CSimpleIniA& ini) {
  for (const char* directory : INI_FILE_SEARCH_ORDER) {
    const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
    if (LoadIniFile(ini, candidate.c_str())) {
      return;
    }
  }
}
