// The walk along the log file's path that every open and creation of
// log/log_file.h goes through. This header owns the link rule:
//
//   A symbolic link, in a directory part or at the last name, is followed
//   only when root or the effective user owns it (the administrator's
//   arrangement), it has one name, and the directory holding it is one
//   that nobody else may change: nobody else may write it, or it is
//   sticky and owned by root or the effective user (the kernel's
//   protected_symlinks; OpenSSH's StrictModes). At most 8 links over the
//   whole path; a relative target counts from the link's own directory.
//   Any other link fails the walk with ELOOP, and the reason goes to the
//   system log: "symbolic link not followed: PATH: REASON" (LinkDistrust).
//
// Without the rule on the directory, another user who may rename entries
// there moves root's own link (which keeps its owner and its one name) to
// the log name, and root writes, empties and re-modes wherever it points.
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

#include "common/file_descriptor.h"

// openat(directory, name, flags, mode), tried again while a signal
// interrupts it: an interrupted open would otherwise drop a record or fail
// a walk. Returns the descriptor, or -1 with errno set.
int OpenAtRetryingInterrupts(int directory, const char* name, int flags, mode_t mode = 0);

// Why someone other than root or the effective user may write the file or
// directory whose status is info, or "" when nobody may. fd refers to it,
// opened in any way (O_PATH too), or is AT_FDCWD for the current
// directory. Trusted: owned by root or the effective user, not writable by
// others, and writable by its group only when that is root's or the
// effective group, with no user or group of its access ACL but those.
// Reasons: "owned by uid N", "writable by others", "writable by group N",
// "writable by uid N through its ACL", "writable by group N through its
// ACL", "access ACL unreadable: error N". The ACL is read only when the
// mode's group bits grant write, since without that no ACL entry can (one
// fgetxattr then; an O_PATH descriptor, which the xattr calls refuse, and
// AT_FDCWD are read by name, through /proc/self/fd and ".", and where that
// fails too the reason is the error).
std::string DistrustReason(int fd, const struct stat& info);

// Why someone other than root or the effective user may add, rename or
// remove names in directory (a descriptor, O_PATH or not, or AT_FDCWD), or
// "" when nobody may: trusted when DistrustReason finds no other writer,
// or when it is sticky and owned by root or the effective user, where
// only a name's owner may move it. Reasons: "in a directory " followed by
// DistrustReason's ("in a directory writable by others", "in a directory
// owned by uid N", "in a directory writable by uid N through its ACL"),
// "in a directory whose access ACL is unreadable: error N", or "in a
// directory that cannot be examined: error N". One fstatat, and the ACL as
// DistrustReason reads it.
std::string DirectoryDistrust(int directory);

// Why the link rule refuses the symbolic link whose status is link, held
// in directory: "owned by uid N", "N names", a reason of
// DirectoryDistrust, or "" when it may be followed. The directory is
// examined only when the link itself passes.
std::string LinkDistrust(const struct stat& link, int directory);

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
