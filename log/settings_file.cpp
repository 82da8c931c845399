#include "log/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "common/file_descriptor.h"
#include "log/log_constants.h"
#include "log/log_file.h"
#include "log/log_path_walk.h"
#include "log/system_log.h"

namespace {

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

// Reads the regular file open as fd, of size bytes when it was opened,
// into content: one read asks for a byte more than that, so that a file
// that has not grown needs no second call to find its end. False when a
// read fails.
bool ReadWhole(int fd, size_t size, std::string& content) {
  content.resize(size + 1);
  size_t done = 0;
  for (;;) {
    const ssize_t got =
        RetryInterrupted([&] { return read(fd, content.data() + done, content.size() - done); });
    if (got < 0) {
      return false;
    }
    done += static_cast<size_t>(got);
    if (done < content.size()) {
      content.resize(done);
      return true;
    }
    content.resize(content.size() * 2);
  }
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
// waits. A file that may not be trusted, or whose path has a directory
// where another user may rename names (the whole-path rule, through a
// followed link too), is passed over the same way, and the system log is
// told why; both are judged on the descriptors held, so the file and
// directories judged are the ones read. The directories cost calls only
// for a candidate that opened.
bool LoadIniFile(CSimpleIniA& ini, int startDirectory, const char* path) {
  HeldName held;
  struct stat info;
  std::string pathDistrust;
  const int fd =
      HoldDirectoryOf(startDirectory, path, DEFAULT_SYSLOG_IDENTITY, held)
          ? OpenLogName(held, O_RDONLY, path, DEFAULT_SYSLOG_IDENTITY, info, &pathDistrust)
          : -1;
  if (fd < 0) {
    return false;
  }
  const Descriptor file(fd);
  if (!S_ISREG(info.st_mode)) {
    return false;
  }
  std::string distrust = DistrustReason(fd, info);
  if (distrust.empty()) {
    distrust = pathDistrust;
  }
  if (!distrust.empty()) {
    try {
      ReportDistrustOnce(path, info, distrust);
    } catch (...) {  // no memory for the report: the file is passed over all the same
    }
    return false;
  }
  std::string content;
  return ReadWhole(fd, static_cast<size_t>(info.st_size), content) &&
         ini.LoadData(content.data(), content.size()) >= 0;
}

}  // namespace

void LoadSettingsFile(CSimpleIniA& ini, int startDirectory) {
  for (const char* directory : INI_FILE_SEARCH_ORDER) {
    const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
    if (LoadIniFile(ini, startDirectory, candidate.c_str())) {
      return;
    }
  }
}
