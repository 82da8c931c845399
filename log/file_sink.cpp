#include "log/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "log/log_rotation.h"
#include "log/rotation_lock.h"
#include "log/system_log.h"

namespace {

// A writer that keeps finding the file rotated away by others follows it
// this many times, then writes where it is: the record is kept either way.
constexpr int kMaxReopens = 8;
// Copies of one record at most: a short write, a copy glued to another
// writer's fragment, and the copy on a line of its own, with room for one
// more fragment in between.
constexpr int kMaxCopies = 4;
// A failed open is tried again by a later record, this long after it.
constexpr std::chrono::seconds kRetryPause{1};

// The longest a writer waits for the rotation lock in all, over every
// attempt of one record: far beyond any rotation (a few renames), so a
// writer that gives up has met a stuck or hostile holder, not a busy one.
// It then writes its record without rotating: the file grows past its
// limit for now, and a later record tries again.
constexpr std::chrono::milliseconds kLockWaitBound{2000};
// While the lock has been found stuck, a record waits only this long for
// it: enough for the writers of other processes that queue for it, too
// short for a stuck holder to stall a daemon on every record.
constexpr std::chrono::milliseconds kStuckLockWait{20};

constexpr size_t kOpenFailureMessageSize = 128;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ssize_t WriteRetryingInterrupts(int fd, const char* data, size_t size) {
  ssize_t written;
  do {
    written = write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written;
}

}  // namespace

FileSink::FileSink(const char* ownerName, const char* syslogIdentity)
    : m_ownerName(ownerName), m_syslogIdentity(syslogIdentity) {}

void FileSink::Configure(uint64_t limitBytes, int keep) {
  m_limit = limitBytes;
  m_keep = keep;
  m_owner.reset();
}

bool FileSink::Open(const char* path) {
  if (m_file.IsOpen() && m_path == path) {
    return true;
  }
  Close();
  m_path = path;
  if (OpenPath(m_syslogIdentity)) {
    return true;
  }
  ReportOpenFailure(errno);
  return false;
}

void FileSink::Close() {
  m_file.Reset(-1);
}

// Walks the configured path afresh and opens it in the directory it holds;
// refusals are reported under identity, none when it is null.
bool FileSink::OpenPath(const char* identity) {
  bool held = HoldDirectoryOf(AT_FDCWD, m_path.c_str(), identity, m_held);
  // A bare name stays in this directory when the process moves.
  if (held && !m_held.directory.IsOpen()) {
    m_held.directory.Reset(OpenAtRetryingInterrupts(AT_FDCWD, ".", O_PATH | O_CLOEXEC));
    held = m_held.directory.IsOpen();
  }
  if (held && OpenHeld(identity)) {
    return true;
  }
  m_retryAt = Clock::now() + kRetryPause;
  return false;
}

// Opens the held name, for reading too where the process may (root, the
// owner), so that a record can be checked after its write; creates it when
// nothing is there. Another process may rotate the file between a failed
// open and the creation, which then finds the fresh file: the pair is
// tried again, as a writer follows a rotation. The creation's own reason
// (no permission, a full file system) is the one the operator needs.
bool FileSink::OpenHeld(const char* identity) {
  const char* const path = m_path.c_str();
  for (int attempt = 0; attempt <= kMaxReopens; ++attempt) {
    struct stat info;
    int fd = OpenLogName(m_held, O_RDWR | O_APPEND, path, identity, info);
    bool readable = fd >= 0;
    // Anything but a regular file is opened for writing alone: read and
    // write would open a FIFO without a reader, and hand our records to
    // whoever reads it later; for writing alone that fails with ENXIO.
    if (fd >= 0 && !S_ISREG(info.st_mode)) {
      close(fd);
      readable = false;
      fd = OpenLogName(m_held, O_WRONLY | O_APPEND, path, identity, info);
    } else if (fd < 0 && errno == EACCES) {
      fd = OpenLogName(m_held, O_WRONLY | O_APPEND, path, identity, info);
    }
    if (fd < 0 && errno == ENOENT) {
      readable = true;
      fd = CreateLogName(m_held, O_RDWR | O_APPEND, Owner());
      if (fd < 0 && errno == EEXIST) {
        continue;
      }
      info = {};
      info.st_mode = S_IFREG;  // new and empty
    }
    if (fd < 0) {
      return false;
    }
    Adopt(Descriptor(fd), info, readable);
    return true;
  }
  errno = ENOENT;
  return false;
}

void FileSink::Adopt(Descriptor file, const struct stat& info, bool readable) {
  m_file = std::move(file);
  m_regular = S_ISREG(info.st_mode);
  m_readable = readable;
  m_end = -1;
}

// A file that could not be opened is tried again by a later record, so
// that a passing failure (no descriptor left, the directory not made yet,
// a full disk) does not end file logging for the rest of a long-running
// program. Silent, refused links included: the failure was reported when
// it was first met, and another user must not be able to make a daemon
// repeat a report every second.
bool FileSink::RetryOpen() {
  return !m_path.empty() && Clock::now() >= m_retryAt && OpenPath(nullptr);
}

void FileSink::ReportOpenFailure(int error) const {
  char message[kOpenFailureMessageSize] = {};
  // A long path cuts the text at 127 characters, error code included.
  if (snprintf(message, sizeof message,
               "Halvistor is unable to open the file %s for error code = %d", m_path.c_str(),
               error) < 0) {
    message[0] = '\0';
  }
  SendToSystemLog(m_syslogIdentity, LOG_ERR, message);
}

const LogFileOwner& FileSink::Owner() {
  if (!m_owner) {
    m_owner = LookUpLogFileOwner(m_ownerName);
  }
  return *m_owner;
}

FileSink::Outcome FileSink::Append(const char* line, size_t size) {
  if (!m_file.IsOpen() && !RetryOpen()) {
    return Outcome::kNoFile;
  }
  std::optional<Clock::time_point> deadline;
  for (int reopens = 0; reopens < kMaxReopens && IsFull(SizeForCheck()); ++reopens) {
    switch (RotateFull(deadline)) {
      case Rotation::kDone:
        return Outcome::kRotated;
      case Rotation::kFollowed:
        continue;
      case Rotation::kLastRecordHere:
        WriteRecord(line, size);
        Close();
        return Outcome::kWritten;
      case Rotation::kAppendHere:
        break;
    }
    break;
  }
  WriteRecord(line, size);
  return Outcome::kWritten;
}

void FileSink::WriteRotated(const char* line, size_t size) {
  if (m_file.IsOpen()) {
    WriteRecord(line, size);
  }
}

// A seek to the end costs less than fstat on a file just written to. Even
// the first record after an open asks afresh: a long-running program may
// write it long after its start, when others have rotated the file away.
// A failed query counts as below the limit.
off_t FileSink::SizeForCheck() {
  return m_regular ? lseek(m_file.Get(), 0, SEEK_END) : -1;
}

// Only a regular file is rotated: a device or a pipe configured as the log
// file (/dev/null, /dev/full) has no size to limit, and renaming it would
// move a device node away.
bool FileSink::IsFull(off_t size) const {
  return m_regular && size >= 0 && m_limit <= static_cast<uint64_t>(size);
}

// Several processes may share the log file (scripts running log-tool at
// once beside long-running programs). The one that finds the file full
// locks it, checks that its name still holds that very file and that it
// is still full, and only then rotates; the others wait on the lock, see
// that the name holds a new file and follow it there. So a full file is
// rotated exactly once, and a fresh file is never pushed away by a second
// rotation meant for the old one. The owner's ids are looked up before the
// lock is taken, and reports go out after it is released.
FileSink::Rotation FileSink::RotateFull(std::optional<Clock::time_point>& deadline) {
  Owner();
  if (!deadline) {
    deadline = Clock::now() + (m_lockStuck ? kStuckLockWait : kLockWaitBound);
  }
  Descriptor fresh;
  Rotation rotation;
  {
    const RotationLock lock(m_file.Get(), *deadline);
    if (!lock.Held()) {
      NoteLockTimeout();
      rotation = Rotation::kAppendHere;
    } else {
      m_lockStuck = false;
      rotation = RotateLocked(fresh);
    }
  }
  SendReports();
  if (fresh.IsOpen()) {
    struct stat info{};
    info.st_mode = S_IFREG;  // new and empty
    Adopt(std::move(fresh), info, true);
  } else if (rotation == Rotation::kDone && m_keep > 0 && !OpenHeld(m_syslogIdentity)) {
    Close();  // the reload that follows opens the path afresh and reports a failure
  } else if (rotation == Rotation::kFollowed && !OpenHeld(m_syslogIdentity)) {
    // The file rotated away still takes this record; later ones wait for
    // the retry.
    ReportOpenFailure(errno);
    m_retryAt = Clock::now() + kRetryPause;
    return Rotation::kLastRecordHere;
  }
  return rotation;
}

// With the lock held: rotates the file when its name still holds it and it
// is still full. A fresh file, when one was made, is left in fresh: it is
// taken on after the lock is released, since the lock sits on the old one.
FileSink::Rotation FileSink::RotateLocked(Descriptor& fresh) {
  struct stat opened;
  if (fstat(m_file.Get(), &opened) != 0) {
    return Rotation::kAppendHere;
  }
  if (!StillNamed(opened)) {
    return Rotation::kFollowed;
  }
  if (!IsFull(opened.st_size)) {
    return Rotation::kAppendHere;  // emptied meanwhile by a writer that keeps no rotated files
  }
  if (m_keep <= 0) {
    // No rotated files are kept: the log starts again from an empty file.
    if (ftruncate(m_file.Get(), 0) == 0) {
      SetLogFileOwnerAndMode(m_file.Get(), Owner());
    }
    m_end = -1;
    return Rotation::kDone;
  }
  std::vector<std::string> refusals;
  ShiftRotatedFiles(m_held, m_path.c_str(), m_keep, m_readable, refusals);
  for (std::string& refusal : refusals) {
    m_reports.push_back({LOG_ERR, std::move(refusal)});
  }
  // When a rename failed the live file is still in place with its records:
  // the creation finds it, and it is kept and appended to; a later record
  // tries again.
  fresh.Reset(CreateLogName(m_held, O_RDWR | O_APPEND, Owner()));
  return Rotation::kDone;
}

// Whether the held name still holds the open file: another process may
// have rotated it away meanwhile. A link at the name is followed for this
// look, which reads a status and changes nothing.
bool FileSink::StillNamed(const struct stat& opened) const {
  struct stat named;
  return fstatat(m_held.At(), m_held.name.c_str(), &named, 0) == 0 && SameFile(named, opened);
}

void FileSink::NoteLockTimeout() {
  if (!m_lockStuck) {
    m_lockStuck = true;
    m_reports.push_back({LOG_WARNING, "rotation lock held elsewhere: " + m_path +
                                          ": record written without rotating"});
  }
}

void FileSink::SendReports() {
  for (const Report& report : m_reports) {
    SendToSystemLog(m_syslogIdentity, report.priority, report.text.c_str());
  }
  m_reports.clear();
}

void FileSink::ShiftFiles() {
  if (!m_file.IsOpen()) {
    return;
  }
  {
    const RotationLock lock(m_file.Get(), Clock::now() + kLockWaitBound);
    if (!lock.Held()) {
      NoteLockTimeout();
    } else {
      std::vector<std::string> refusals;
      ShiftRotatedFiles(m_held, m_path.c_str(), m_keep, m_readable, refusals);
      for (std::string& refusal : refusals) {
        m_reports.push_back({LOG_ERR, std::move(refusal)});
      }
    }
  }
  SendReports();
}

// The one place that writes a record. The write is never continued after a
// short one, since another record may have landed behind its first part;
// instead the whole record follows. Where the record landed tells whether
// another process wrote since this one's last record: then the byte before
// it shows whether it starts a line, or was glued onto a fragment that a
// killed writer or a full disk left. A glued copy, once read back and
// found to be ours, is followed by another copy, which starts a line.
// Nothing is ever cut: another process may be appending behind us.
void FileSink::WriteRecord(const char* line, size_t size) {
  const int fd = m_file.Get();
  for (int copy = 0; copy < kMaxCopies; ++copy) {
    const ssize_t written = WriteRetryingInterrupts(fd, line, size);
    if (written <= 0 || !m_regular || !m_readable) {
      return;  // failed (full disk, file gone bad): dropped; or cannot be checked
    }
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < written) {
      m_end = -1;
      return;
    }
    const off_t start = end - written;
    const bool whole = static_cast<size_t>(written) == size;
    // Landing at our own last end proves that our newline is before the
    // record, unless a rotation that keeps no files emptied the file since:
    // others may have filled it to the same length, ending in a fragment.
    const bool startsLine = (start == m_end && m_keep > 0) || StartsLine(start);
    m_end = whole ? end : -1;
    if (whole && (startsLine || !HoldsCopy(start, line, size))) {
      return;
    }
  }
}

// Whether offset start begins a line: the file's start, or a newline before
// it. A NUL counts as a line end too (a file padded by truncate), and so
// does a byte that is no longer there (the file was emptied meanwhile).
// Appends wait for the ones before them, so the byte read is final.
bool FileSink::StartsLine(off_t start) const {
  char before = '\n';
  return start == 0 || pread(m_file.Get(), &before, 1, start - 1) != 1 || before == '\n' ||
         before == '\0';
}

// Whether the file holds line at start: the file descriptor may be shared
// with a forked child, whose writes move the offset that told where ours
// landed.
bool FileSink::HoldsCopy(off_t start, const char* line, size_t size) const {
  char chunk[4096];
  for (size_t done = 0; done < size;) {
    const size_t want = std::min(sizeof chunk, size - done);
    if (pread(m_file.Get(), chunk, want, start + static_cast<off_t>(done)) !=
            static_cast<ssize_t>(want) ||
        std::memcmp(chunk, line + done, want) != 0) {
      return false;
    }
    done += want;
  }
  return true;
}
