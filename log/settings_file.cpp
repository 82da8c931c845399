#include "log/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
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
// the same warning each time. Without memory for the report the file is
// passed over all the same.
void ReportDistrustOnce(const char* path, const struct stat& info,
                        const std::string& reason) noexcept try {
  static std::mutex reportedLock;
  static std::set<std::pair<dev_t, ino_t>> reported;
  {
    const std::lock_guard<std::mutex> hold(reportedLock);
    if (!reported.insert({info.st_dev, info.st_ino}).second) {
      return;
    }
  }
  const std::string report = std::string("log.ini passed over: ") + path + ": " + reason;
  SendReport(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING, report.c_str());
} catch (...) {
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

// Whether a failed walk or open with errno error is a verdict on the
// candidate (nothing there, or something refused) rather than a failure
// that hides what is there.
bool IsVerdict(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EMLINK:
    case EACCES:
    case EPERM:
    case ENXIO:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

// Reads the candidate into ini. Only a regular file
// counts: opening a FIFO would wait for a writer and hold the process
// before its first record, a directory makes the reader ask for a buffer
// as large as the directory's seek end (2^63 bytes on ext4), and a device
// is nobody's settings. The open follows the log file's link rule
// (log/log_file.h), so another user's link is not even opened, nor a file
// with a second name (where fs.protected_hardlinks is 0, anyone may give
// root's log.ini of another place a name in a directory of theirs, where
// its relative LogFilePath names a file of their choosing), and never
// waits. A file that may not be trusted, or that lies in a directory
// where another user may rename names (the one a followed link led to,
// when one did), is passed over the same way, and the system log is told
// why; both are judged on the descriptors held, so the file and directory
// judged are the ones read. The directory costs a call only for a
// candidate that opened.
SettingsLoad LoadIniFile(CSimpleIniA& ini, int startDirectory, const char* path) {
  if (path[0] != '/' && startDirectory < 0 && startDirectory != AT_FDCWD) {
    return SettingsLoad::kFailed;
  }
  HeldName held;
  struct stat info;
  std::string directoryDistrust;
  const int fd =
      HoldDirectoryOf(startDirectory, path, DEFAULT_SYSLOG_IDENTITY, held)
          ? OpenLogName(held, O_RDONLY, path, DEFAULT_SYSLOG_IDENTITY, info, &directoryDistrust)
          : -1;
  if (fd < 0) {
    return IsVerdict(errno) ? SettingsLoad::kNone : SettingsLoad::kFailed;
  }
  const Descriptor file(fd);
  if (!S_ISREG(info.st_mode)) {
    return SettingsLoad::kNone;
  }
  std::string distrust = DistrustReason(fd, info);
  if (distrust.empty()) {
    distrust = directoryDistrust;
  }
  if (!distrust.empty()) {
    ReportDistrustOnce(path, info, distrust);
    return SettingsLoad::kNone;
  }
  std::string content;
  if (!ReadWhole(fd, static_cast<size_t>(info.st_size), content) ||
      ini.LoadData(content.data(), content.size()) < 0) {
    return SettingsLoad::kFailed;
  }
  return SettingsLoad::kLoaded;
}

}  // namespace

SettingsLoad LoadSettingsFile(CSimpleIniA& ini, int startDirectory) {
  try {
    for (const char* directory : INI_FILE_SEARCH_ORDER) {
      const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
      const SettingsLoad load = LoadIniFile(ini, startDirectory, candidate.c_str());
      if (load != SettingsLoad::kNone) {
        return load;
      }
    }
  } catch (const std::bad_alloc&) {
    return SettingsLoad::kFailed;
  }
  return SettingsLoad::kNone;
}
