// The log-file sink: one record's way from WriteLogFile into the file,
// the size check and rotation on the way, and the opening of the log file
// that start-up and every rotation share. The pure pieces live beside it:
// rotated names and the size limit (log/log_rotation.h), the finished
// line (log/record_line.h), the file primitives (log/log_file.h).
//
// One record, and where each lock is taken and released:
//
//   WriteLogFile: the line is finished, no lock held
//   │
//   ├─ m_mutex taken (CScopedLock) ─────────────────────────────────────┐
//   │  m_pLogFile null ─▶ nothing written                               │
//   │  AppendRecord                                                     │
//   │  ├─ below the limit, or no regular file: flock taken (LockFile,   │
//   │  │    kLockWaitBound) ─▶ CutUnterminatedEnd ─▶                    │
//   │  │    WriteWholeRecord ─▶ flock released; not had: written as is  │
//   │  └─ full: flock taken (LockFile, kLockWaitBound for the record,   │
//   │     │    kStuckLockWait while m_bRotationLockStuck)               │
//   │     ├─ not had in time ─▶ WriteWholeRecord unrotated, reported    │
//   │     ├─ emptied meanwhile ─▶ CutUnterminatedEnd ─▶                 │
//   │     │    WriteWholeRecord ─▶ flock released                       │
//   │     ├─ the path names another file ─▶ ReopenLogFile (flock        │
//   │     │    released) and round again, at most kMaxReopens times     │
//   │     └─ still full ─▶ RotateAndWrite                               │
//   │          ├─ a dead writer's fragment cut off (CutUnterminatedEnd) │
//   │          ├─ keep 0: ftruncate, owner and mode on the held file    │
//   │          ├─ keep >= 1: ShiftRotatedFiles, CreateLogFileIfMissing  │
//   │          ├─ ReopenLogFile: flock released, fclose, LoadConfig,    │
//   │          │    which ends in OpenLogFile                           │
//   │          └─ flock taken on the new file (same deadline) ─▶        │
//   │               WriteWholeRecord ─▶ flock released                  │
//   └─ m_mutex released, on every way out ──────────────────────────────┘
//
// m_mutex orders the threads of this process; flock orders the processes
// that share the file, around every write and every rotation. Nothing
// thrown below WriteLogFile reaches the caller of WriteLog.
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
#include "log/record_line.h"
#include "log/system_log.h"

namespace {

constexpr size_t kOpenFailureMessageSize = 128;
// The open failure is reported as a record of this level: "ERROR",
// priority LOG_ERR.
constexpr int kOpenFailureLevel = 1;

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
// Short, because a writer holds the lock only for a write or a rotation:
// a waiter that slept longer would keep losing the lock to the others and
// could run into kLockWaitBound while nobody holds the lock for long.
constexpr std::chrono::milliseconds kLockPollCeiling{4};
// While the lock has been found stuck, a record waits only this long for
// it: enough for the writers of other processes that queue for it, too
// short for a stuck holder to stall a daemon.
constexpr std::chrono::milliseconds kStuckLockWait{20};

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

void CCLog::WriteLogFile(int level, const char* sourceFile, int lineNo, const char* message,
                         const char* timestamp) {
  // Running out of memory (the line of a record handed over directly, the
  // reload of log.ini at a rotation) drops the record from the log file on
  // purpose: a caller of WriteLog never sees an exception.
  try {
    // The line is finished before the lock is taken; only the size check,
    // the rotation and the write need it.
    const FinishedLine line(timestamp, level, sourceFile, lineNo, message);
    const CScopedLock lock(m_mutex);
    if (m_pLogFile != nullptr) {
      AppendRecord(line.Data(), line.Size());
    }
  } catch (...) {
  }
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
  if (m_bRotationLockStuck) {
    lockDeadline = Clock::now() + kStuckLockWait;
  }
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
      // Written under the lock, so that a writer killed in the middle of
      // its record has let go of it before this one looks at the end of
      // the file and cuts off what the killed one left. Without the lock
      // in time the record is written all the same.
      const bool locked = LockFile(fd, lockDeadline);
      m_bRotationLockStuck = !locked;
      if (locked) {
        CutUnterminatedEnd(fd);
      }
      WriteWholeRecord(fd, line, length);
      if (locked) {
        UnlockFile(fd);
      }
      return;
    }
    if (!LockFile(fd, lockDeadline)) {
      WriteWholeRecord(fd, line, length);  // kept; a later record rotates
      if (!m_bRotationLockStuck) {
        m_bRotationLockStuck = true;
        ReportLockTimeout(m_szLogFilePath);
      }
      return;
    }
    m_bRotationLockStuck = false;
    struct stat named;
    const bool stillLive = stat(m_szLogFilePath, &named) == 0 && SameFile(named, opened);
    if (stillLive && fstat(fd, &opened) == 0 && IsLogFileFull(opened.st_size)) {
      RotateAndWrite(line, length, lockDeadline);
      return;
    }
    if (stillLive) {  // emptied meanwhile by a writer that keeps no rotated files
      CutUnterminatedEnd(fd);
      WriteWholeRecord(fd, line, length);
      UnlockFile(fd);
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
  // A writer killed in mid-record may have left a fragment at the end; it
  // is cut off before the file is moved away or emptied, as before a write.
  CutUnterminatedEnd(fileno(full));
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
  if (locked) {
    CutUnterminatedEnd(fd);
  }
  WriteWholeRecord(fd, line, length);
  if (locked) {
    UnlockFile(fd);
  }
}

void CCLog::RotateLogFiles() {
  ShiftRotatedFiles(m_szLogFilePath, m_nLogFileRotateNum, DEFAULT_SYSLOG_IDENTITY);
}

void CCLog::ReopenLogFile() {
  // Unlocked explicitly: a forked child that shares the descriptor would
  // otherwise keep the lock after the close.
  UnlockFile(fileno(m_pLogFile));
  fclose(m_pLogFile);
  m_pLogFile = nullptr;
  LoadConfig();
}

bool CCLog::OpenLogFile() {
  // Another process may rotate the file between the creation, which finds
  // it there, and the open, which then finds nothing until that process
  // has created the fresh file: the pair is tried again, as a writer
  // follows a rotation, instead of giving the file up.
  int creationError = 0;
  for (int attempt = 0; attempt <= kMaxReopens; ++attempt) {
    creationError = CreateLogFileIfMissing(m_szLogFilePath, WEBSERV_USERNAME);
    m_pLogFile = OpenLogFileForAppend(m_szLogFilePath, DEFAULT_SYSLOG_IDENTITY);
    if (m_pLogFile != nullptr) {
      return true;
    }
    if (errno != ENOENT || creationError != EEXIST) {
      break;
    }
  }

  char message[kOpenFailureMessageSize] = {};
  // The append open does not create, so it finds no file whenever creation
  // failed; the creation's own reason (no permission, a read-only or full
  // file system) is then the one the operator needs.
  int error = errno;
  if (error == ENOENT && creationError != 0 && creationError != EEXIST) {
    error = creationError;
  }
  // A long path cuts the text at 127 characters, error code included.
  if (snprintf(message, sizeof message,
               "Halvistor is unable to open the file %s for error code = %d", m_szLogFilePath,
               error) < 0) {
    message[0] = '\0';
  }
  WriteSyslog(kOpenFailureLevel, "", 0, message, "");
  return false;
}

bool CCLog::IsLogFileFull(long long fileSize) const {
  return LogFileLimit(m_nLogFileSize) <= static_cast<uint64_t>(fileSize);
}
