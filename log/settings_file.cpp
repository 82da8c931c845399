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
#include <tuple>
#include <utility>
#include <vector>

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

// The verdict on a candidate that could not be opened, from errno: a
// refused link or second name is passed over (the walk reported why), a
// missing name or directory is missing, anything else unreadable. Only
// these and a refused access (EACCES, EPERM, ENXIO, ENAMETOOLONG) tell
// what is at the name; any other failure (no descriptor, no memory, an I/O
// error) hides a file that might have been read, and fails the search.
bool JudgeFailedOpen(int error, IniCandidate& candidate) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      candidate.verdict = IniVerdict::kMissing;
      return true;
    case ELOOP:
      candidate.verdict = IniVerdict::kPassedOver;
      candidate.reason = "symbolic link not followed";
      return true;
    case EMLINK:
      candidate.verdict = IniVerdict::kPassedOver;
      candidate.reason = "hard link not followed";
      return true;
    default:
      candidate.verdict = IniVerdict::kUnreadable;
      candidate.reason = ErrorText(error);
      return error == EACCES || error == EPERM || error == ENXIO || error == ENAMETOOLONG;
  }
}

// Whether the name that an open refused with EAGAIN belongs to another
// user, who holds a lease on it to stop the search there: such a file is
// passed over, as it would be once opened. Only root's and the effective
// user's own files (or a lease the kernel cannot say more of) stop the
// search with the settings in force kept.
bool PlantedByAnother(const HeldName& held, IniCandidate& candidate) {
  struct stat info;
  if (fstatat(held.At(), held.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      info.st_uid == 0 || info.st_uid == geteuid()) {
    return false;
  }
  candidate.verdict = IniVerdict::kPassedOver;
  candidate.reason = "owned by uid " + std::to_string(info.st_uid);
  return true;
}

// Reports the malformed lines of a file used, by the first of them, once
// per process and version of the file: log.ini is read again at every
// rotation, and another user who fills the log file would otherwise have
// the same report repeated at each one. Without memory for the report the
// file is used all the same.
void ReportMalformedOnce(const char* path, const struct stat& info,
                         const std::vector<IniMalformedLine>& malformed) noexcept try {
  static std::mutex reportedLock;
  static std::set<std::tuple<dev_t, ino_t, off_t, time_t, long>> reported;
  {
    const std::lock_guard<std::mutex> hold(reportedLock);
    if (!reported.insert({info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                          info.st_mtim.tv_nsec})
             .second) {
      return;
    }
  }
  const IniMalformedLine& first = malformed.front();
  std::string report = std::string("log.ini malformed: ") + path + ": line " +
                       std::to_string(first.number) + ": " + first.problem + ": " + first.effect;
  if (malformed.size() > 1) {
    report += "; " + std::to_string(malformed.size() - 1) + " more malformed line" +
              (malformed.size() > 2 ? "s" : "");
  }
  SendReport(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING, report.c_str());
} catch (...) {
}

// Reads the candidate into ini and gives it its verdict; the malformed
// lines of a file used go into malformed. Returns the search's outcome
// for it: kNone when the search goes on. Only a regular file counts:
// opening a FIFO would wait for a writer and hold the process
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
SettingsLoad LoadIniFile(CSimpleIniA& ini, int startDirectory, IniCandidate& candidate,
                         std::vector<IniMalformedLine>& malformed) {
  const char* const path = candidate.path.c_str();
  if (path[0] != '/' && startDirectory < 0 && startDirectory != AT_FDCWD) {
    candidate.verdict = IniVerdict::kUnreadable;
    candidate.reason = "start directory not held";
    return SettingsLoad::kFailed;
  }
  HeldName held;
  struct stat info;
  std::string pathDistrust;
  const int fd =
      HoldDirectoryOf(startDirectory, path, DEFAULT_SYSLOG_IDENTITY, held)
          ? OpenLogName(held, O_RDONLY, path, DEFAULT_SYSLOG_IDENTITY, info, &pathDistrust)
          : -1;
  if (fd < 0) {
    const int error = errno;
    if (error == EAGAIN && PlantedByAnother(held, candidate)) {
      return SettingsLoad::kNone;
    }
    return JudgeFailedOpen(error, candidate) ? SettingsLoad::kNone : SettingsLoad::kFailed;
  }
  const Descriptor file(fd);
  if (held.pathExamineError != 0) {
    // A directory of the path could not be examined for want of a
    // descriptor or memory: that says nothing about the file, which may
    // be the one in force, so the settings in force stay.
    candidate.verdict = IniVerdict::kUnreadable;
    candidate.reason = pathDistrust;
    return SettingsLoad::kFailed;
  }
  candidate.verdict = IniVerdict::kPassedOver;
  if (!S_ISREG(info.st_mode)) {
    candidate.reason = "not a regular file";
    return SettingsLoad::kNone;
  }
  candidate.reason = DistrustReason(fd, info);
  if (candidate.reason.empty()) {
    candidate.reason = pathDistrust;
  }
  if (!candidate.reason.empty()) {
    ReportDistrustOnce(path, info, candidate.reason);
    return SettingsLoad::kNone;
  }
  candidate.verdict = IniVerdict::kUnreadable;
  std::string content;
  if (!ReadWhole(fd, static_cast<size_t>(info.st_size), content)) {
    candidate.reason = ErrorText(errno);
    return SettingsLoad::kFailed;
  }
  if (ini.LoadData(content.data(), content.size()) < 0) {
    candidate.reason = "the reader failed";
    return SettingsLoad::kFailed;
  }
  candidate.verdict = IniVerdict::kUsed;
  malformed = FindMalformedLines(content);
  if (!malformed.empty()) {
    ReportMalformedOnce(path, info, malformed);
  }
  return SettingsLoad::kLoaded;
}

}  // namespace

const char* IniVerdictName(IniVerdict verdict) {
  switch (verdict) {
    case IniVerdict::kUsed:
      return "used";
    case IniVerdict::kMissing:
      return "missing";
    case IniVerdict::kUnreadable:
      return "unreadable";
    case IniVerdict::kPassedOver:
      return "passed over";
    case IniVerdict::kNotRead:
      break;
  }
  return "not read";
}

const IniCandidate* SettingsSearch::Used() const {
  for (const IniCandidate& candidate : candidates) {
    if (candidate.verdict == IniVerdict::kUsed) {
      return &candidate;
    }
  }
  return nullptr;
}

SettingsSearch LoadSettingsFile(CSimpleIniA& ini, int startDirectory) {
  SettingsSearch search;
  try {
    for (const char* directory : INI_FILE_SEARCH_ORDER) {
      search.candidates.push_back(
          {std::string(directory) + "/" + INI_FILE_NAME, IniVerdict::kNotRead, ""});
    }
    for (IniCandidate& candidate : search.candidates) {
      search.outcome = LoadIniFile(ini, startDirectory, candidate, search.malformed);
      if (search.outcome != SettingsLoad::kNone) {
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    search.outcome = SettingsLoad::kFailed;
  }
  return search;
}
