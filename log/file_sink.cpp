#include "log/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "log/log_rotation.h"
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
// A lock held elsewhere, or a rotation that failed, is reported at most
// once in this time: a holder that keeps cycling the lock, or a name
// planted in the chain, must not take the process's whole share of
// reports (SendReport) from the others.
constexpr std::chrono::seconds kReportPause{60};
// A rotation that failed is tried again once the file has grown by this
// share of its limit, or by kRetryGrowthFloor when that is more: a record
// must not pay for a rotation that cannot go on, and a file whose limit is
// 0 still tries again now and then.
constexpr off_t kRetryGrowthDivisor = 16;
constexpr off_t kRetryGrowthFloor = 16 * 1024;

constexpr size_t kOpenFailureMessageSize = 128;

}  // namespace

FileSink::FileSink(StartDirectory& start, const char* ownerName, const char* syslogIdentity,
                   Reload reload)
    : m_start(start),
      m_ownerName(ownerName),
      m_syslogIdentity(syslogIdentity),
      m_reload(std::move(reload)),
      m_openRetry(kRetryPause, 1),
      m_lockReports(kReportPause, 1),
      m_rotationReports(kReportPause, 1),
      m_lockBudget(RotationWaitBudget()) {}

bool FileSink::Open(const LogFileSettings& settings) {
  m_settings = settings;
  return OpenConfigured();
}

// Opens the path of the settings in force, unless it is the one open.
bool FileSink::OpenConfigured() {
  m_owner.reset();  // a configuration load: the owner may have changed too
  if (m_file.IsOpen() && m_path == m_settings.path) {
    return true;
  }
  Close();
  m_path = m_settings.path;
  if (OpenNamed(m_syslogIdentity)) {
    return true;
  }
  m_openError = errno;
  ReportOpenFailure(m_openError);
  errno = m_openError;
  return false;
}

void FileSink::Close() {
  m_file.Reset(-1);
}

// Walks the path afresh from the start directory and opens it in the
// directory it holds; refusals are reported under identity, none when it
// is null. The owner given to new files may own the path's directories
// too: they are that user's own anyway.
bool FileSink::OpenNamed(const char* identity) {
  const auto ownerOf = [this](uid_t uid) { return Owner().found && Owner().uid == uid; };
  const int base = m_path.empty() || m_path[0] == '/' ? AT_FDCWD : m_start.Get();
  if (base != -1 && HoldDirectoryOf(base, m_path.c_str(), identity, m_held, ownerOf) &&
      OpenHeld(identity)) {
    return true;
  }
  m_openRetry.Drain(Clock::now());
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
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      readable = true;
      fd = CreateLogName(m_held, O_RDWR | O_APPEND, Owner());
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) {
        continue;
      }
      if (fd >= 0 && fstat(fd, &info) != 0) {
        info = {};
        info.st_mode = S_IFREG;  // new and empty; its identity unknown
      }
    }
    if (fd < 0) {
      return false;
    }
    Adopt(Descriptor(fd), info, readable);
    m_created = created;
    return true;
  }
  errno = ENOENT;
  return false;
}

void FileSink::Adopt(Descriptor file, const struct stat& info, bool readable) {
  m_file = std::move(file);
  m_opened = info;
  m_regular = S_ISREG(info.st_mode);
  m_readable = readable;
  m_created = false;
  m_end = -1;
  m_rotateAgainAt = 0;
}

LogFileInspection FileSink::Inspect() const {
  LogFileInspection inspection;
  inspection.path = m_path;
  inspection.open = m_file.IsOpen();
  inspection.limitBytes = m_settings.limitBytes;
  inspection.keep = m_settings.keep;
  if (!inspection.open) {
    inspection.openError = m_openError;
    return inspection;
  }
  inspection.created = m_created;
  inspection.readable = m_readable;
  if (fstat(m_file.Get(), &inspection.status) != 0) {
    inspection.status = m_opened;
  }
  std::vector<int> numbers;
  if (m_regular && inspection.keep > 0 &&
      FindRotatedFiles(m_held.At(), m_held.name.c_str(), inspection.keep, numbers)) {
    char name[ROTATED_NAME_SIZE];
    for (const int n : numbers) {
      inspection.rotated.push_back(FormatRotatedName(m_path.c_str(), n, name, sizeof name));
    }
  }
  return inspection;
}

// A file that could not be opened is tried again by a later record, so
// that a passing failure (no descriptor left, the directory not made yet,
// a full disk) does not end file logging for the rest of a long-running
// program. Silent, refused links included: the failure was reported when
// it was first met, and another user must not be able to make a daemon
// repeat a report every second. The name is resolved from the start
// directory, never from a working directory changed since.
bool FileSink::RetryOpen() {
  return !m_path.empty() && m_openRetry.Allow(Clock::now()) && OpenNamed(nullptr);
}

void FileSink::ReportOpenFailure(int error) const {
  char message[kOpenFailureMessageSize] = {};
  // A long path cuts the text at 127 characters, error code included.
  if (snprintf(message, sizeof message,
               "Halvistor is unable to open the file %s for error code = %d", m_path.c_str(),
               error) < 0) {
    message[0] = '\0';
  }
  SendReport(m_syslogIdentity, LOG_ERR, message);
}

const LogFileOwner& FileSink::Owner() {
  if (!m_owner) {
    m_owner = LookUpLogFileOwner(m_ownerName);
  }
  return *m_owner;
}

FileSink::Result FileSink::Write(const char* line, size_t size) {
  Line record;
  record.data = line;
  record.size = size;
  Line* const lines[] = {&record};
  WriteBatch(lines, 1);
  m_writeError = record.error;
  return record.result;
}

void FileSink::WriteBatch(Line* const lines[], size_t count) {
  for (size_t i = 0; i < count; ++i) {
    lines[i]->result = Result::kNoFile;
  }
  bool closeAfter = false;
  try {
    if (!m_file.IsOpen() && !RetryOpen()) {
      return;
    }
    closeAfter = MakeRoom();
  } catch (const std::bad_alloc&) {
    // Out of memory in a step of the open or the rotation (a path, an
    // owner's name, a report): that step stops, and the batch goes into
    // the file open, if any. Without one, each line fails with ENOMEM, so
    // that its writer reports the record.
    if (!m_file.IsOpen()) {
      for (size_t i = 0; i < count; ++i) {
        lines[i]->result = Result::kFailed;
        lines[i]->error = ENOMEM;
      }
      return;
    }
  }
  if (!m_file.IsOpen()) {
    return;
  }
  WriteLines(lines, count);
  if (closeAfter) {
    Close();
  }
}

// Checks the size of the file open and rotates or follows it when full.
// Returns whether the file open is to be closed after this batch: it was
// rotated away and no other could be opened.
bool FileSink::MakeRoom() {
  for (int reopens = 0; reopens < kMaxReopens; ++reopens) {
    // A seek to the end costs less than fstat on a file just written to,
    // and is asked afresh for every batch: others append and rotate too.
    const off_t size = m_regular ? lseek(m_file.Get(), 0, SEEK_END) : -1;
    if (!IsFull(size)) {
      return false;
    }
    const Step step = AtFullFile(size);
    if (step == Step::kFollowed) {
      continue;
    }
    // The file rotated away still takes this batch; later ones wait for
    // the retry.
    return step == Step::kNoFile;
  }
  return false;
}

// Only a regular file is rotated: a device or a pipe configured as the log
// file (/dev/null, /dev/full) has no size to limit, and renaming it would
// move a device node away. A failed size query counts as below the limit.
bool FileSink::IsFull(off_t size) const {
  return m_regular && size >= 0 && m_settings.limitBytes <= static_cast<uint64_t>(size);
}

// The file is full. Several processes may share it (scripts running
// log-tool at once beside long-running programs): the one that finds it
// full locks it, checks that its name still holds that very file and that
// it is still full, and only then rotates; the others wait on the lock, see
// that the name holds a new file and follow it there. So a full file is
// rotated exactly once, and a fresh file is never pushed away by a second
// rotation meant for the old one. The owner's ids are looked up before the
// lock is taken, reports go out after it is released, and the settings are
// loaded again once files have moved.
FileSink::Step FileSink::AtFullFile(off_t size) {
  if (!StillNamed()) {
    return Follow();
  }
  // A process that may not read the live file moves nothing (see
  // ShiftRotatedFiles): it writes where it is, for as long as the name
  // holds the file, without asking for the lock. Nor does one whose last
  // rotation of this file failed, until the file has grown enough.
  if ((m_settings.keep > 0 && !m_readable) || size < m_rotateAgainAt) {
    return Step::kWriteHere;
  }
  Owner();
  Descriptor fresh;
  const Step step = RotateUnderLock(fresh);
  SendReports();
  if (step == Step::kFollowed) {
    return Follow();
  }
  return step == Step::kRotated ? TakeOnRotated(std::move(fresh)) : step;
}

// Takes the rotation lock and rotates under it. When the lock is not had
// in time the record goes where the name points now.
FileSink::Step FileSink::RotateUnderLock(Descriptor& fresh) {
  std::optional<RotationLock> lock;
  if (LockForRotation(lock, true)) {
    return RotateLocked(fresh);
  }
  return StillNamed() ? Step::kWriteHere : Step::kFollowed;
}

// Takes the rotation lock on the open file into lock, waiting for it from
// the budget. A wait that ends because another writer rotated the file
// (RotatedElsewhere; for a shift asked for while not full, moved away
// only) costs nothing and is not reported: that is a writer doing its
// job. Any other wait was for a holder that did not rotate, and is charged
// as measured, past the deadline included; a lock not had in time is noted
// for a report. Returns whether it is held.
bool FileSink::LockForRotation(std::optional<RotationLock>& lock, bool full) {
  const auto rotated = [this, full] { return full ? RotatedElsewhere() : !StillNamed(); };
  const Clock::time_point now = Clock::now();
  lock.emplace(m_file.Get(), now + AllowedWait(m_lockBudget, now), rotated);
  const Clock::duration waited = Clock::now() - now;
  if (rotated()) {
    return lock->Held();
  }
  ChargeWait(m_lockBudget, waited);
  if (!lock->Held()) {
    NoteLockNotHad();
  }
  return lock->Held();
}

// Whether another writer has rotated the open file: the name holds another
// file, or the file was emptied below its limit (a writer that keeps no
// rotated files). A failed status counts as not rotated.
bool FileSink::RotatedElsewhere() const {
  struct stat opened;
  return !StillNamed() || (fstat(m_file.Get(), &opened) == 0 && !IsFull(opened.st_size));
}

// With the lock held: shifts the file set one step up, the live file
// included; refused links are kept for the report.
void FileSink::ShiftLocked() {
  std::vector<std::string> refusals;
  ShiftRotatedFiles(m_held, m_path.c_str(), m_settings.keep, m_readable, refusals);
  for (std::string& refusal : refusals) {
    m_reports.push_back({LOG_ERR, std::move(refusal)});
  }
}

// After a rotation, with the lock released: the fresh file becomes the one
// open (or, when none could be made, whatever the name holds), and the
// settings are loaded again, so that a changed log.ini takes effect here.
FileSink::Step FileSink::TakeOnRotated(Descriptor fresh) {
  if (fresh.IsOpen()) {
    struct stat info{};
    if (fstat(fresh.Get(), &info) != 0) {
      info.st_mode = S_IFREG;  // new and empty; its identity unknown
    }
    Adopt(std::move(fresh), info, true);
  } else if (m_settings.keep > 0 && !OpenHeld(m_syslogIdentity)) {
    Close();  // the Open below tries the path afresh and reports a failure
  }
  if (m_reload) {
    if (std::optional<LogFileSettings> reloaded = m_reload()) {
      m_settings = std::move(*reloaded);
    }
  }
  return OpenConfigured() ? Step::kRotated : Step::kNoFile;
}

// The name holds a file other than the one open: another process rotated
// it. Opens the file at the name; when that fails, the failure is
// reported and the record still goes into the file open.
FileSink::Step FileSink::Follow() {
  if (OpenHeld(m_syslogIdentity)) {
    return Step::kFollowed;
  }
  ReportOpenFailure(errno);
  m_openRetry.Drain(Clock::now());
  return Step::kNoFile;
}

// With the lock held: rotates the file when its name still holds it and it
// is still full. A fresh file, when one was made, is left in fresh: it is
// taken on after the lock is released, since the lock sits on the old one.
FileSink::Step FileSink::RotateLocked(Descriptor& fresh) {
  const int fd = m_file.Get();
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    return Step::kWriteHere;
  }
  if (!StillNamed()) {
    return Step::kFollowed;
  }
  if (!IsFull(opened.st_size)) {
    return Step::kWriteHere;  // emptied meanwhile by a writer that keeps no rotated files
  }
  if (m_settings.keep <= 0) {
    // No rotated files are kept: the log starts again from an empty file.
    if (ftruncate(fd, 0) != 0) {
      return Step::kWriteHere;
    }
    SetLogFileOwnerAndMode(fd, Owner());
    m_end = -1;
    return Step::kRotated;
  }
  ShiftLocked();
  // When a rename failed the live file is still in place with its records:
  // it is appended to, and tried again once it has grown by a share of its
  // limit (kRetryGrowthDivisor), so that records do not pay for a rotation
  // that keeps failing. What moved stays moved: the next shift closes the
  // gap it left.
  if (StillNamed()) {
    NoteRotationFailed(opened.st_size);
    return Step::kWriteHere;
  }
  m_rotateAgainAt = 0;
  fresh.Reset(CreateLogName(m_held, O_RDWR | O_APPEND, Owner()));
  return Step::kRotated;
}

// Whether the held name still holds the open file: another process may
// have rotated it away meanwhile. A link at the name is followed for this
// look, which reads a status and changes nothing.
bool FileSink::StillNamed() const {
  struct stat named;
  return fstatat(m_held.At(), m_held.name.c_str(), &named, 0) == 0 && SameFile(named, m_opened);
}

void FileSink::NoteLockNotHad() {
  if (m_lockReports.Allow(Clock::now())) {
    m_reports.push_back(
        {LOG_WARNING, "rotation lock held elsewhere: " + m_path + ": rotation put off"});
  }
}

// The file of size bytes could not be rotated: the next attempt waits for
// growth, and the failure is reported, once in kReportPause at most.
void FileSink::NoteRotationFailed(off_t size) {
  const off_t limit = static_cast<off_t>(std::min<uint64_t>(m_settings.limitBytes, INT64_MAX / 2));
  const off_t growth = std::max(limit / kRetryGrowthDivisor, kRetryGrowthFloor);
  m_rotateAgainAt = size + growth;
  if (m_rotationReports.Allow(Clock::now())) {
    m_reports.push_back({LOG_ERR, "rotation failed: " + m_path +
                                      ": a file of the set could not be moved; tried again after " +
                                      std::to_string(growth) + " more bytes"});
  }
}

void FileSink::SendReports() {
  for (const Report& report : m_reports) {
    SendReport(m_syslogIdentity, report.priority, report.text.c_str());
  }
  m_reports.clear();
}

void FileSink::ShiftFiles() {
  if (!m_file.IsOpen()) {
    return;
  }
  {
    std::optional<RotationLock> lock;
    if (LockForRotation(lock, false)) {
      ShiftLocked();
    }
  }
  SendReports();
}

// The one place that writes records. A write is never continued after a
// short one, since another record may have landed behind its first part;
// instead the line it cut follows whole, with the lines behind it. Where
// the write landed tells whether another process wrote since this one's
// last write: then the byte before it shows whether it starts a line, or
// was glued onto a fragment that a killed writer or a full disk left. A
// glued write, once read back and found to be ours, is followed by
// another copy of its first line, which the glue kept from a line of its
// own; the lines behind it each follow a newline of ours. Nothing is ever
// cut: another process may be appending behind us. Lines stay in no
// particular order among themselves: a batch holds one line a thread.
void FileSink::WriteLines(Line* const lines[], size_t count) {
  const int fd = m_file.Get();
  // The lines still to write, by index: those not taken whole yet, and a
  // line written glued.
  size_t todo[kMaxBatchLines];
  size_t left = 0;
  for (size_t i = 0; i < count && i < kMaxBatchLines; ++i) {
    lines[i]->result = Result::kFailed;
    lines[i]->error = EIO;  // a write cut short with no error given
    todo[left++] = i;
  }
  for (int copy = 0; copy < kMaxCopies && left > 0; ++copy) {
    struct iovec parts[kMaxBatchLines];
    for (size_t n = 0; n < left; ++n) {
      parts[n] = {const_cast<char*>(lines[todo[n]]->data), lines[todo[n]]->size};
    }
    const ssize_t written = RetryInterrupted([&] {
      return left == 1 ? write(fd, parts[0].iov_base, parts[0].iov_len)
                       : writev(fd, parts, static_cast<int>(left));
    });
    if (written < 0) {
      for (size_t n = 0; n < left; ++n) {
        lines[todo[n]]->error = errno;
      }
      m_end = -1;
      return;
    }
    // The lines the write took whole.
    size_t whole = 0;
    for (size_t covered = 0; whole < left && covered + parts[whole].iov_len <=
                                                 static_cast<size_t>(written);) {
      covered += parts[whole++].iov_len;
    }
    for (size_t n = 0; n < whole; ++n) {
      lines[todo[n]]->result = Result::kWritten;
    }
    const off_t end = m_regular && m_readable ? lseek(fd, 0, SEEK_CUR) : -1;
    bool glued = false;
    if (end >= written) {
      const off_t start = end - written;
      // Landing at our own last end proves that our newline is before the
      // write, unless a rotation that keeps no files emptied the file
      // since: others may have filled it to the same length, ending in a
      // fragment.
      glued = !((start == m_end && m_settings.keep > 0) || StartsLine(start)) &&
              HoldsCopy(start, parts, static_cast<size_t>(written));
      m_end = whole == left ? end : -1;
    } else {
      m_end = -1;  // cannot be checked: a whole line is the record, as it stands
    }
    // Left for the next copy: the glued first line, then what was cut.
    const size_t again = glued && whole > 0 ? 1 : 0;
    if (whole != again) {
      std::copy(todo + whole, todo + left, todo + again);
    }
    left = again + left - whole;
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

// Whether the file holds the first bytes of parts at start: the file
// descriptor may be shared with a forked child, whose writes move the
// offset that told where ours landed.
bool FileSink::HoldsCopy(off_t start, const struct iovec parts[], size_t bytes) const {
  char chunk[4096];
  size_t part = 0;
  size_t inPart = 0;
  for (size_t done = 0; done < bytes;) {
    const size_t want = std::min(sizeof chunk, bytes - done);
    if (pread(m_file.Get(), chunk, want, start + static_cast<off_t>(done)) !=
        static_cast<ssize_t>(want)) {
      return false;
    }
    for (size_t at = 0; at < want;) {
      const size_t run = std::min(want - at, parts[part].iov_len - inPart);
      if (std::memcmp(chunk + at, static_cast<const char*>(parts[part].iov_base) + inPart, run) !=
          0) {
        return false;
      }
      at += run;
      inPart += run;
      if (inPart == parts[part].iov_len) {
        ++part;
        inPart = 0;
      }
    }
    done += want;
  }
  return true;
}
