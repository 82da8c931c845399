// The log file as the logging service writes it: the open file, the
// directory that holds it, the size limit and the rotation, behind one
// entry for a record (Write). CCLog (log/CCLog.h) owns one, hands it the
// settings it follows as a value (log/log_settings.h), and serialises
// every call with its lock. Opening and
// creating are log/log_file.h, rotated names log/log_rotation.h, the lock
// between processes log/rotation_lock.h.
//
// The file is used only where the whole path to it passes the rule of
// log/log_path_walk.h: every directory from "/" down, the start
// directory's ancestors included for a relative path, owned by root, the
// effective user or the owner given to new files, and none that anyone
// else may rename in (a 0777 directory without the sticky bit anywhere on
// the path refuses the file). The directory is judged with its ancestors
// when the path is walked, at an open, a reload that names another path,
// or a retry; the rotation then works in the directory held, which
// nobody else can move.
//
// What a record is guaranteed, on a local file system, by a process that
// may read the file back (root, the owner): every record that Write
// reports written stands whole at the start of a line, once as a whole
// line, however many processes append and even when some are killed while
// writing. An O_APPEND write to a local file is placed and carried out
// under the file's lock, so records never interleave; only a writer killed
// between two pages of its write, or a write cut short by a full disk,
// leaves a fragment at the end. Such a fragment stays (nothing but an
// emptying rotation truncates the live file), and a record written right
// behind it is written again, on a line of its own: up to 4 copies in all.
// The limits:
//   - A process that may only write the file (mode 0622 lets every other
//     user) writes each record once, as it stands, unchecked.
//   - A forked child that shares the parent's descriptor moves the offset
//     that tells where a record landed: the record is then read back and
//     compared before it counts as placed.
//   - A process whose LogFileRotateNum is above 0 takes landing where its
//     own last record ended as proof of a line start; processes sharing one
//     file must agree on whether LogFileRotateNum is 0, since one that
//     empties the file voids that proof for the others.
//   - Another process that keeps appending fragments (text without a
//     newline) can land one before each of the 4 copies, and leave a
//     record whose every copy is glued to one: whole, but at no line start.
//   - A network file system that does not place appends atomically voids
//     all of this.
// The same holds for every record of a batch (WriteBatch): the lines of
// threads that logged at once, written with one writev behind one size
// check, and checked with one look at where they landed.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "log/log_file.h"
#include "log/log_path_walk.h"
#include "log/log_settings.h"
#include "log/rate_limit.h"
#include "log/rotation_lock.h"
#include "log/start_directory.h"

// What a record would meet at the log file now, for the operator's check
// (log-tool --check): read, nothing changed.
struct LogFileInspection {
  std::string path;         // the path open, or last tried
  bool open = false;        // a record goes into the file open
  int openError = 0;        // when not open: errno of the failed open
  bool created = false;     // the open that holds it created the file
  struct stat status {};    // when open: the open file's status now
  bool readable = false;    // records are read back and checked (root, the owner)
  uint64_t limitBytes = 0;  // full at this size
  int keep = 0;             // rotated files kept
  std::vector<std::string> rotated;  // rotated names present, as paths, lowest number first
};

class FileSink {
public:
  // Loads log.ini again, after a rotation: the log file's part of the new
  // settings, or nothing when they could not be read, and the settings in
  // force stay. Called by Write only, so under its caller's lock.
  using Reload = std::function<std::optional<LogFileSettings>()>;

  // What Write did with a record: written, or why not.
  enum class Result {
    kWritten,
    kNoFile,  // no log file is open; its failed open was reported when met
    kFailed,  // the write failed; WriteError() tells why
  };

  // One record of a batch, and what became of it.
  struct Line {
    const char* data = nullptr;  // the finished line, its newline included
    size_t size = 0;
    Result result = Result::kFailed;
    int error = 0;  // for kFailed: an errno value (EIO for a write cut short)
  };
  // The most lines and bytes one batch carries. A batch holds at most one
  // line a thread; the byte bound keeps the file's append lock, which a
  // write holds for its whole copy, from being held long for other
  // processes, and it lets a line longer than the bound go alone.
  static constexpr size_t kMaxBatchLines = 64;
  static constexpr size_t kMaxBatchBytes = 256 * 1024;
  static_assert(kMaxBatchLines <= IOV_MAX, "a batch is one writev");

  // start must outlive the sink: relative paths start there. ownerName
  // gets the files the sink creates; reports go to the system log under
  // syslogIdentity. Without reload a rotation keeps the settings.
  FileSink(StartDirectory& start, const char* ownerName, const char* syslogIdentity,
           Reload reload = {});

  // Takes settings as the ones in force and opens their path for
  // appending, creating it when nothing is at it (owner ownerName when that
  // user exists, mode LOG_FILE_MODE). While that path is the one open, the
  // open file is kept: after a rotation it is the fresh file. A path that
  // the whole-path rule refuses is neither opened nor created (EPERM, after
  // "log file refused: PATH: DIRECTORY: REASON"; OpenLogName). A failed
  // open, here or when following another process's rotation, is reported
  // to the system log at LOG_ERR as "Halvistor is unable to open the file
  // PATH for error code = N" (cut at 127 characters); later records try
  // again, once a second at most, without a further report. Returns true,
  // or false with errno set; no file is open then.
  bool Open(const LogFileSettings& settings);

  // The one entry for a record: line is finished, its newline included.
  // Below the limit it costs one lseek for the size, one write and, for a
  // process that may read the file, one lseek for where it landed and one
  // pread of a byte when another process wrote in between. A full file is
  // rotated first (or followed, when another process rotated it), the
  // settings are loaded again (Reload; a failed load keeps the ones in
  // force) and the line goes into the fresh file. The
  // rotation lock is waited for from a budget (RotationWaitBudget). A
  // writer that cannot rotate writes where it is: when the lock was not had
  // in time the next record tries again; when a rename failed (a name
  // planted in the chain) that is reported, at most once a minute, and the
  // next attempt waits until the file has grown by a sixteenth of its limit
  // (16 KiB at least). One that may not read the file never rotates it
  // (ShiftRotatedFiles) and asks for no lock: it checks that the name
  // still holds its file and writes.
  Result Write(const char* line, size_t size);

  // Write for count lines at once (1 to kMaxBatchLines, kMaxBatchBytes in
  // all unless there is one): one size check, the rotation when the file
  // is full, one write (writev for several) and one look at where they
  // landed, and for a process that may read the file one pread more when
  // another process wrote in between. A batch may carry the file beyond
  // its limit by its size, as one record may. Each line gets its own
  // result: a write cut short or refused fails exactly the lines the file
  // did not take whole (the cut one is written again with the lines
  // behind it, as Write writes a record again); a line that landed glued
  // to a fragment counts as written and is written once more, alone.
  // Running out of memory stops only the step of the open or the rotation
  // it met: the lines go into the file open, or each fails with ENOMEM.
  void WriteBatch(Line* const lines[], size_t count);

  // The reason of the last kFailed: an errno value (EIO for a write cut
  // short with no error given).
  int WriteError() const { return m_writeError; }

  // Shifts the log file and its rotated files one step up in the held
  // directory, without a size check or a fresh file; the open file stays
  // open under its new name.
  void ShiftFiles();

  void Close();
  bool IsOpen() const { return m_file.IsOpen(); }
  // The path of the file open, or last tried.
  const std::string& OpenPath() const { return m_path; }
  // What a record would meet now: the open file's status, or why none is
  // open, and the rotated names present (one listing of the held
  // directory). Changes nothing; throws only what allocation throws.
  LogFileInspection Inspect() const;
  // The settings in force.
  const LogFileSettings& Settings() const { return m_settings; }

private:
  using Clock = std::chrono::steady_clock;
  // What one attempt at a full file came to.
  enum class Step {
    kWriteHere,  // the record goes into the file open
    kFollowed,   // the name holds a new file, now open: check its size
    kRotated,    // files moved (or the file was emptied): a fresh file is open
    kNoFile,     // the file at the name could not be opened
  };

  bool OpenConfigured();
  bool OpenNamed(const char* identity);
  bool OpenHeld(const char* identity);
  bool RetryOpen();
  void ReportOpenFailure(int error) const;
  void Adopt(Descriptor file, const struct stat& info, bool readable);
  const LogFileOwner& Owner();
  bool IsFull(off_t size) const;
  bool MakeRoom();
  Step AtFullFile(off_t size);
  Step RotateUnderLock(Descriptor& fresh);
  bool LockForRotation(std::optional<RotationLock>& lock, bool full);
  bool RotatedElsewhere() const;
  void ShiftLocked();
  Step TakeOnRotated(Descriptor fresh);
  Step Follow();
  Step RotateLocked(Descriptor& fresh);
  bool StillNamed() const;
  void NoteLockNotHad();
  void NoteRotationFailed(off_t size);
  void SendReports();
  void WriteLines(Line* const lines[], size_t count);
  bool StartsLine(off_t start) const;
  bool HoldsCopy(off_t start, const struct iovec parts[], size_t bytes) const;

  StartDirectory& m_start;  // relative names start here
  const char* const m_ownerName;
  const char* const m_syslogIdentity;
  const Reload m_reload;
  LogFileSettings m_settings;           // in force
  std::optional<LogFileOwner> m_owner;  // looked up once per configuration

  std::string m_path;  // the path open, or last tried; empty before the first Open
  HeldName m_held;     // the directory that holds the file, and its name
  Descriptor m_file;
  struct stat m_opened {};  // the open file's status when opened: its identity
  bool m_regular = false;   // only a regular file has a size, lines and rotations
  bool m_readable = false;  // whether the file can be read back to check a record
  bool m_created = false;   // whether the open that holds the file created it
  int m_openError = 0;      // errno of the last failed open
  off_t m_end = -1;         // where this process's last record ended, -1 unknown
  int m_writeError = 0;
  off_t m_rotateAgainAt = 0;  // after a failed rotation: the size to try again at
  RateLimit m_openRetry;        // a failed open is tried again from here
  RateLimit m_lockReports;      // reports of a lock held elsewhere
  RateLimit m_rotationReports;  // reports of a failed rotation
  RateLimit m_lockBudget;       // how long to wait for the rotation lock (ns)

  // A message for the system log, sent once no lock between processes is held.
  struct Report {
    int priority;
    std::string text;
  };
  std::vector<Report> m_reports;
};
