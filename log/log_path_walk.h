// The walk along the log file's path that every open and creation of
// log/log_file.h goes through. This header owns the link rule:
//
//   A symbolic link, in a directory part or at the last name, is followed
//   only when root or the effective user owns it (the administrator's
//   arrangement) and it has one name, at most 8 links over the whole path;
//   a relative target counts from the link's own directory. Any other link
//   fails the walk with ELOOP, and the reason goes to the system log:
//   "symbolic link not followed: PATH: owned by uid N".
//
// The directory that holds the last name is resolved once, held open, and
// from then on every step (open, creation, the rotation's listing and
// renames) goes through that descriptor, never through the path again, so
// that swapping a directory of the path for a link afterwards moves nothing.
// A relative path starts from a base directory that the caller holds (the
// directory the program started in), not from whatever the working
// directory is at the time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "log/descriptor.h"

// openat(directory, name, flags, mode), tried again while a signal
// interrupts it: an interrupted open would otherwise drop a record or fail
// a walk. Returns the descriptor, or -1 with errno set.
int OpenAtRetryingInterrupts(int directory, const char* name, int flags, mode_t mode = 0);

// Why the link rule refuses the symbolic link whose status is link:
// "owned by uid N", "N names", or "" when it may be followed.
std::string LinkDistrust(const struct stat& link);

// The directory that holds a path's last name, held open, and that name.
struct HeldName {
  Descriptor directory;   // not open: base holds the name
  int base = AT_FDCWD;    // borrowed: where a relative path started
  std::string name;       // "." for a path that ends in "/"
  int linksFollowed = 0;  // of the walk's budget, spent on the directory part

  // The directory for the *at calls.
  int At() const { return directory.IsOpen() ? directory.Get() : base; }
};

// Resolves the directory part of path under the link rule and holds it in
// held: a relative path from base (a directory descriptor, O_PATH or not,
// or AT_FDCWD), an absolute one from "/". A name without a directory part
// ("app.log", "./log.ini") is held in base itself, borrowed: base must
// stay open as long as held is used. Such a path costs no system call,
// and a directory part without links costs one. Reports refused links
// under syslogIdentity (none when it is null). Returns true, or false with
// errno set (ENOENT for an empty path, ELOOP for a refused link).
//   HoldDirectoryOf(startDirectory, "logs/app.log", "app", held);
bool HoldDirectoryOf(int base, const char* path, const char* syslogIdentity, HeldName& held);

// The last step of a walk: opens name inside directory without following a
// link at name. Returns a descriptor, or -1 with errno set; ELOOP means
// that a link is at name.
using OpenLastName = std::function<int(int directory, const char* name)>;

// Opens held.name in the held directory with openLast; where a link is at
// the name and the link rule lets it be followed, the walk goes on along
// it and ends with openLast on the name it leads to. path is the name
// given in reports. Returns what openLast returned (the caller owns the
// descriptor), or -1 with errno set.
int OpenHeldName(const HeldName& held, const char* path, const char* syslogIdentity,
                 const OpenLastName& openLast);
