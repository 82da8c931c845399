// Opening and creating the log file and its rotated names inside the
// directory that the path walk holds (log/log_path_walk.h, which owns the
// link rule). The file sink that decides when to use them is
// log/file_sink.h; rotated names are log/log_rotation.h.
//
// The log file often lives in a directory that other users may write, and
// root writes it. Whatever such a user can plant at a name (a link, a
// FIFO, a second name for one of root's files) must neither steer the
// writer to another file nor stall it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "log/log_path_walk.h"

// Mode of a log file that the service creates: others may append, only the
// owner reads.
inline constexpr mode_t LOG_FILE_MODE = 0622;

// The owner given to a log file that the service creates.
struct LogFileOwner {
  bool found = false;  // false: no such user; the creator keeps the file
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks ownerName up in the user database (reentrant: another thread's
// lookup is not clobbered). found is false when the user does not exist or
// the lookup fails.
LogFileOwner LookUpLogFileOwner(const char* ownerName);

// Gives the open file to owner when found and sets exactly LOG_FILE_MODE,
// whatever the umask; errors are ignored, the file stays usable.
void SetLogFileOwnerAndMode(int fd, const LogFileOwner& owner);

// Opens the last name of held like open(2) with flags (no O_CREAT), under
// the link rule and the whole-path rule (log/log_path_walk.h). Never
// waits: a FIFO without a reader fails with ENXIO, and O_NONBLOCK stays
// set, so a device or a pipe cannot stall a write either (Linux ignores it
// for a regular file). A regular file with more than one name (a hard
// link) is refused with EMLINK and "hard link not followed: PATH: N names"
// goes to the system log under syslogIdentity (nothing is reported when it
// is null). info receives the open file's status. Close-on-exec.
//   pathDistrust null (the log file): a path that the whole-path rule
//   refuses is not even opened: EPERM, and "log file refused: PATH:
//   REASON" goes to the system log, with PathDistrust's reason ("log file
//   refused: logs/app.log: /srv/shared: writable by others"). Judged
//   before the open, so that an absent file is refused too, before anyone
//   creates it.
//   pathDistrust not null (log.ini): the caller decides; when the open
//   succeeds it receives the verdict ("" or the reason), which costs
//   nothing for a candidate that is not there.
// Returns the descriptor (the caller closes it), or -1 with errno set.
int OpenLogName(HeldName& held, int flags, const char* path, const char* syslogIdentity,
                struct stat& info, std::string* pathDistrust = nullptr);

// Creates the last name of held in the held directory, only when nothing
// is there, not even a dangling link (exclusive create), so that a planted
// link cannot hand our ownership and mode to a file of its choosing, and
// only where the whole-path rule trusts the held directory (EPERM
// otherwise, unreported: OpenLogName reported it). The file is opened with
// flags (an access mode, O_APPEND) and gets owner and LOG_FILE_MODE on
// that descriptor. Returns the descriptor (the caller closes it), or -1
// with errno set: EEXIST when something is at the name.
int CreateLogName(HeldName& held, int flags, const LogFileOwner& owner);

// OpenLogName for a path, as the log file: its directory part walked from
// base and held first (HoldDirectoryOf), nobody but root and the effective
// user trusted with its directories.
int OpenLogPath(int base, const char* path, int flags, const char* syslogIdentity);
