// The log file as the logging service writes it: the open file, the
// directory that holds it, the size limit and the rotation. CCLog
// (log/CCLog.h) owns one and calls it with its lock held; the lock diagram
// of the whole service is in log/CCLogFileSink.cpp. Opening and creating
// are log/log_file.h, rotated names log/log_rotation.h.
//
// What a record is guaranteed, on a local file system, by a process that
// may read the file back (root, the owner): every record that Append or
// WriteRotated wrote stands whole at the start of a line, once as a whole
// line, however many processes append and even when some are killed while
// writing. A process that may only write the file (mode 0622 lets every
// other user) writes each record once, as it stands, unchecked. An O_APPEND write to a local file is placed and
// carried out under the file's lock, so records never interleave; only a
// writer killed between two pages of its write, or a write cut short by a
// full disk, leaves a fragment at the end. Such a fragment stays (nothing
// but an emptying rotation ever truncates the live file), and a record
// written right behind it is written once more, on a line of its own. A
// network file system that does not place appends atomically voids this.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/descriptor.h"
#include "log/log_file.h"
#include "log/log_path_walk.h"

class FileSink {
public:
  // What Append did with a line.
  enum class Outcome {
    kWritten,  // written, or dropped by a failed write (not reported)
    kRotated,  // the file was full and has been rotated; the line waits
               // for WriteRotated, after the caller has reloaded its settings
    kNoFile,   // no log file is open: nothing written
  };

  // ownerName gets the files that the sink creates; reports go to the
  // system log under syslogIdentity. Both must outlive the sink.
  FileSink(const char* ownerName, const char* syslogIdentity);

  // The settings of a configuration load: the size at which the file is
  // full, and how many rotated files are kept. Forgets the owner's ids
  // looked up for the settings before.
  void Configure(uint64_t limitBytes, int keep);

  // Opens path for appending, creating it when nothing is at it (owner
  // ownerName when that user exists, mode LOG_FILE_MODE). While path is
  // the path already open, the open file is kept: after a rotation it is
  // the fresh file. A failed open, here or when following another
  // process's rotation, is reported to the system log at LOG_ERR as
  // "Halvistor is unable to open the file PATH for error code = N" (cut at
  // 127 characters); the silent retries of Append are not. Returns true,
  // or false with errno set; no file is open then.
  bool Open(const char* path);

  // Appends one finished line (its newline included): one lseek for the
  // size, one write, one lseek for where it landed, and one pread of a
  // byte when another process wrote in between. When no file is open, an
  // open of the configured path is tried again, at most once a second,
  // silently. When the file was full and rotated, returns kRotated having
  // written nothing; a fresh file that could not be made leaves none open,
  // for the reload's Open to try and report.
  Outcome Append(const char* line, size_t size);

  // Writes the line that Append held back for a rotation, into the file
  // open now, without a size check.
  void WriteRotated(const char* line, size_t size);

  // Shifts the log file and its rotated files one step up in the held
  // directory, without a size check or a fresh file; the open file stays
  // open under its new name.
  void ShiftFiles();

  void Close();
  bool IsOpen() const { return m_file.IsOpen(); }

private:
  using Clock = std::chrono::steady_clock;
  // What one attempt at rotating a full file came to: rotated; followed
  // another process's rotation to the file now at the name; the record
  // goes into the file open, as it is; or it does, and then that file is
  // closed, since the one at the name could not be opened.
  enum class Rotation { kDone, kFollowed, kAppendHere, kLastRecordHere };

  bool OpenPath(const char* identity);
  bool OpenHeld(const char* identity);
  bool RetryOpen();
  void ReportOpenFailure(int error) const;
  void Adopt(Descriptor file, const struct stat& info, bool readable);
  const LogFileOwner& Owner();
  off_t SizeForCheck();
  bool IsFull(off_t size) const;
  Rotation RotateFull(std::optional<Clock::time_point>& deadline);
  Rotation RotateLocked(Descriptor& fresh);
  bool StillNamed(const struct stat& opened) const;
  void NoteLockTimeout();
  void SendReports();
  void WriteRecord(const char* line, size_t size);
  bool StartsLine(off_t start) const;
  bool HoldsCopy(off_t start, const char* line, size_t size) const;

  const char* const m_ownerName;
  const char* const m_syslogIdentity;
  uint64_t m_limit = 0;
  int m_keep = 0;
  std::optional<LogFileOwner> m_owner;  // looked up once per configuration

  std::string m_path;  // configured; empty until the first Open
  HeldName m_held;     // the directory that holds the file, and its name
  Descriptor m_file;
  bool m_regular = false;   // only a regular file has a size, lines and rotations
  bool m_readable = false;  // whether the file can be read back to check a record
  off_t m_end = -1;         // where this process's last record ended, -1 unknown
  Clock::time_point m_retryAt{};  // earliest next open after a failed one

  // A message for the system log, sent once no lock is held.
  struct Report {
    int priority;
    std::string text;
  };

  bool m_lockStuck = false;  // a rotation lock not had in time, until one is had
  std::vector<Report> m_reports;
};
