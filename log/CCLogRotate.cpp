// The log file's size check and rotation. Everything here runs inside
// WriteLogFile with m_mutex held and a log file open.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "log/CCLog.h"
#include "log/log_file.h"
#include "log/log_rotation.h"

namespace {

// A writer that keeps finding the file rotated away by others follows it
// this many times, then writes where it is: the record is kept either way.
constexpr int kMaxReopens = 8;

// Takes the advisory lock that processes sharing the log file hold while
// they decide on, and carry out, a rotation.
void LockFile(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void UnlockFile(int fd) {
  flock(fd, LOCK_UN);
}

// Writers hold the lock while they write, so that one killed in the middle
// of its record has let go of the lock before the next one looks at the end
// of the file. Anyone who may write the log file can take its lock and keep
// it: a writer waits this long at most, then writes without it. A second is
// far beyond a rotation's few renames even on a loaded machine, so that a
// writer gives up only on a stuck or hostile holder.
constexpr useconds_t kWriteLockWaitMicroseconds = 1000 * 1000;

bool TryLockFile(int fd) {
  for (useconds_t waited = 0, pause = 1000;; waited += pause, pause = std::min(pause * 2, 50000u)) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kWriteLockWaitMicroseconds) {
      return false;
    }
    usleep(pause);
  }
}

// Writes one record under the lock, first cutting off what a writer killed
// in the middle of its record left at the end. Without the lock the record
// is written all the same.
void WriteLocked(int fd, const char* line, size_t length) {
  const bool locked = TryLockFile(fd);
  if (locked) {
    CutUnterminatedEnd(fd);
  }
  WriteAll(fd, line, length);
  if (locked) {
    UnlockFile(fd);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void CCLog::RotateLogFiles() {
  ShiftRotatedFiles(m_szLogFilePath, m_nLogFileRotateNum);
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
      WriteLocked(fd, line, length);
      return;
    }
    LockFile(fd);
    struct stat named;
    const bool stillLive = stat(m_szLogFilePath, &named) == 0 && SameFile(named, opened);
    if (stillLive && fstat(fd, &opened) == 0 && IsLogFileFull(opened.st_size)) {
      RotateAndWrite(line, length);
      return;
    }
    if (stillLive) {  // emptied meanwhile by a writer that keeps no rotated files
      CutUnterminatedEnd(fd);
      WriteAll(fd, line, length);
      UnlockFile(fd);
      return;
    }
    ReopenLogFile();
    if (m_pLogFile == nullptr) {
      return;
    }
  }
}

void CCLog::RotateAndWrite(const char* line, size_t length) {
  FILE* const full = m_pLogFile;
  if (m_nLogFileRotateNum <= 0) {
    // No rotated files are kept: the log starts again from an empty file.
    if (ftruncate(fileno(full), 0) == 0) {
      SetLogFileOwnerAndMode(fileno(full));
    }
  } else {
    RotateLogFiles();
    // When a rename failed the live file is still in place with its
    // records: it is kept and appended to, and a later record tries again.
    CreateLogFileIfMissing(m_szLogFilePath);
  }
  ReopenLogFile();  // a changed log.ini takes effect here
  if (m_pLogFile == nullptr) {
    return;  // the reopen failure went to the system log; the file is skipped from now on
  }
  const int fd = fileno(m_pLogFile);
  LockFile(fd);
  CutUnterminatedEnd(fd);
  WriteAll(fd, line, length);
  UnlockFile(fd);
}

void CCLog::ReopenLogFile() {
  // Unlocked explicitly: a forked child that shares the descriptor would
  // otherwise keep the lock after the close.
  UnlockFile(fileno(m_pLogFile));
  fclose(m_pLogFile);
  m_pLogFile = nullptr;
  LoadConfig();
}
