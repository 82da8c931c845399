// The log file's size check and rotation. Everything here runs inside
// WriteLogFile with m_mutex held and a log file open.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "log/CCLog.h"
#include "log/log_file.h"
#include "log/log_rotation.h"
#include "log/system_log.h"

namespace {

// A writer that keeps finding the file rotated away by others follows it
// this many times, then writes where it is: the record is kept either way.
constexpr int kMaxReopens = 8;

using Clock = std::chrono::steady_clock;

// The longest a writer waits for the rotation lock in all, over every
// attempt that one record makes. The log file is writable by everyone, so
// anyone can take its lock and keep it: an unbounded wait would stall the
// writer, and with m_mutex held every thread of the host that logs. Two
// seconds is far beyond any rotation (a few renames), so a writer that
// gives up has met a stuck or hostile holder, not a busy one. It then
// writes its record without rotating: the file grows past its limit for
// now, and a later record tries again.
constexpr std::chrono::milliseconds kLockWaitBound{2000};
// Polling pauses grow from 1 ms to this: flock has no timeout of its own.
constexpr std::chrono::milliseconds kLockPollCeiling{50};

// Takes the advisory lock that processes sharing the log file hold while
// they decide on, and carry out, a rotation. The first call of a record
// starts its deadline. False when the lock is still held by someone else
// at the deadline. Any other error of flock lets the writer go on as if it
// held the lock: the lock only coordinates, and a record must not be lost
// to it.
bool LockFile(int fd, std::optional<Clock::time_point>& deadline) {
  if (!deadline) {
    deadline = Clock::now() + kLockWaitBound;
  }
  for (std::chrono::milliseconds pause{1};; pause = std::min(pause * 2, kLockPollCeiling)) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
      return true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= *deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
  }
}

void ReportLockTimeout(const char* path) {
  const std::string reason = std::string("rotation lock held elsewhere: ") + path +
                             ": record written without rotating";
  SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING, reason.c_str());
}

void UnlockFile(int fd) {
  flock(fd, LOCK_UN);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void CCLog::RotateLogFiles() {
  ShiftRotatedFiles(m_szLogFilePath, m_nLogFileRotateNum, DEFAULT_SYSLOG_IDENTITY);
}

bool CCLog::IsLogFileFull(long long fileSize) const {
  return LogFileLimit(m_nLogFileSize) <= static_cast<uint64_t>(fileSize);
}

// Several processes may share the log file (scripts running log-tool at
// once beside long-running programs). The one that finds the file full
// locks it, checks that the path still names that very file and that it
// is still full, and only then rotates; the others wait on the lock, see
// that the path names a new file and follow it there. So a full file is
// rotated exactly once, and a fresh file is never pushed away by a second
// rotation meant for the old one.
void CCLog::AppendRecord(const char* line, size_t length) {
  std::optional<Clock::time_point> lockDeadline;
  for (int reopens = 0;; ++reopens) {
    const int fd = fileno(m_pLogFile);
    // The size comes from a seek to the end: on a file just written to,
    // fstat costs more than the write itself. A failed size query counts as
    // below the limit.
    const off_t size = lseek(fd, 0, SEEK_END);
    struct stat opened;
    // Only a regular file is rotated: a device or a pipe configured as the
    // log file (/dev/null, /dev/full) has no size to limit, and renaming it
    // would move a device node away.
    if (reopens == kMaxReopens || size < 0 || !IsLogFileFull(size) || fstat(fd, &opened) != 0 ||
        !S_ISREG(opened.st_mode)) {
      WriteWholeRecord(fd, line, length);
      return;
    }
    if (!LockFile(fd, lockDeadline)) {
      WriteWholeRecord(fd, line, length);  // kept; a later record rotates
      ReportLockTimeout(m_szLogFilePath);
      return;
    }
    struct stat named;
    const bool stillLive = stat(m_szLogFilePath, &named) == 0 && SameFile(named, opened);
    if (stillLive && fstat(fd, &opened) == 0 && IsLogFileFull(opened.st_size)) {
      RotateAndWrite(line, length, lockDeadline);
      return;
    }
    if (stillLive) {  // emptied meanwhile by a writer that keeps no rotated files
      UnlockFile(fd);
      WriteWholeRecord(fd, line, length);
      return;
    }
    ReopenLogFile();
    if (m_pLogFile == nullptr) {
      return;
    }
  }
}

void CCLog::RotateAndWrite(const char* line, size_t length,
                           std::optional<std::chrono::steady_clock::time_point>& lockDeadline) {
  FILE* const full = m_pLogFile;
  if (m_nLogFileRotateNum <= 0) {
    // No rotated files are kept: the log starts again from an empty file.
    if (ftruncate(fileno(full), 0) == 0) {
      SetLogFileOwnerAndMode(fileno(full), WEBSERV_USERNAME);
    }
  } else {
    RotateLogFiles();
    // When a rename failed the live file is still in place with its
    // records: it is kept and appended to, and a later record tries again.
    CreateLogFileIfMissing(m_szLogFilePath, WEBSERV_USERNAME);
  }
  ReopenLogFile();  // a changed log.ini takes effect here
  if (m_pLogFile == nullptr) {
    return;  // the reopen failure went to the system log; the file is skipped from now on
  }
  // The fresh file is locked for the write so that a writer that rotates
  // it meanwhile waits for the record; when the lock cannot be had in
  // time, the record is written all the same.
  const int fd = fileno(m_pLogFile);
  const bool locked = LockFile(fd, lockDeadline);
  WriteWholeRecord(fd, line, length);
  if (locked) {
    UnlockFile(fd);
  }
}

void CCLog::ReopenLogFile() {
  // Unlocked explicitly: a forked child that shares the descriptor would
  // otherwise keep the lock after the close.
  UnlockFile(fileno(m_pLogFile));
  fclose(m_pLogFile);
  m_pLogFile = nullptr;
  LoadConfig();
}
