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
// It also owns the whole-path rule:
//
//   A file is used only when every directory from "/" down to the one
//   that holds it is one where nobody else may rename names (PathDistrust):
//   owned by root, the effective user or a further owner the caller names
//   (the log file's owner, for its path; nobody for log.ini), not writable
//   by others, writable by its group only when that is root's or the
//   effective group, no other user or group in its access ACL; or sticky
//   and owned by such a user. For a relative path that includes the base
//   directory and all of its ancestors; a link followed adds the
//   directories of its own path and of its target's.
//
// Checking only the directory that holds a name stops nothing one level
// up: where another user may rename in any ancestor, they swap the whole
// subtree ("mv logs logs.old; mv other logs"), and root's own directory,
// link or file comes to stand at the path, all of them owned by root.
// Layouts the rule refuses: a log file or log.ini below a directory that
// is writable by others without the sticky bit (0777), owned by another
// user, or writable by an untrusted group or ACL entry; so a ./conf of
// root's inside a shared working directory is passed over too.
//
// The directory that holds the last name is resolved once, held open, and
// from then on every step (open, creation, the rotation's listing and
// renames) goes through that descriptor, never through the path again, so
// that swapping a directory of the path for a link afterwards moves nothing.
// It is judged, with its ancestors, on that descriptor, once per walk: a
// directory that passed can no longer be moved by anyone else, so the
// verdict holds for as long as the descriptor is held. A relative path
// starts from a base directory that the caller holds (the directory the
// program started in), not from whatever the working directory is at the
// time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Whether the whole-path rule trusts uid, which is neither root nor the
// effective user, as the owner of a directory; asked only for such an
// owner, so that a user lookup behind it costs nothing on the common path.
// Empty: nobody else is trusted.
using OtherTrustedOwner = std::function<bool(uid_t uid)>;

// Directories judged trusted together with all of their ancestors, by
// device and inode: a walk judges each of them once.
using TrustedDirectories = std::vector<std::pair<dev_t, ino_t>>;

// Why another user may rename names in directory (a descriptor, O_PATH or
// not, or AT_FDCWD) or in a directory above it, up to the root, or "" when
// nobody may: the whole-path rule. The reason names the first such
// directory, from the bottom, and says why, in DistrustReason's words:
// "/srv/shared: writable by others", "/home/ann: owned by uid 1000",
// "/srv/x: writable by group 1234 through its ACL", "/srv/x: cannot be
// examined: error 13". The name is the directory's path now (through
// /proc/self/fd; "inode N" where that cannot be read). Each directory is
// reached through ".." from the descriptor below it and judged by fstat of
// the descriptor held, up to the one with the device and inode of "/":
// 3 calls a level and 2 more; the ACL is read only for a directory whose
// mode lets its group write. Directories in trusted are taken as judged
// (with their ancestors), and those judged now are added to it when the
// whole climb passes. A directory that cannot be examined (no descriptor
// for "..", no memory) is a reason too, "cannot be examined: error N",
// and its errno goes to *examineError when that is not null: a shortage,
// not a verdict on the path, which a caller may tell apart.
std::string PathDistrust(int directory, const OtherTrustedOwner& otherOwner = {},
                         TrustedDirectories* trusted = nullptr, int* examineError = nullptr);

// The directory that holds a path's last name, held open, and that name.
struct HeldName {
  Descriptor directory;   // not open: base holds the name
  int base = AT_FDCWD;    // borrowed: where a relative path started
  std::string name;       // "." for a path that ends in "/"
  int linksFollowed = 0;  // of the walk's budget, spent on the directory part
  OtherTrustedOwner otherOwner;  // of the whole-path rule, as the walk was given it
  // The whole-path rule's verdict on the held directory and on every
  // directory the walk went through: unset until judged (HeldPathDistrust),
  // then "" or PathDistrust's reason.
  std::optional<std::string> pathDistrust;
  int pathExamineError = 0;    // of PathDistrust, when a directory could not be examined
  TrustedDirectories trusted;  // judged in this walk

  // The directory for the *at calls.
  int At() const { return directory.IsOpen() ? directory.Get() : base; }
};

// The whole-path rule's verdict on held (PathDistrust of its directory,
// and of the directories of any link its walk followed): judged at the
// first call of a walk, the same afterwards.
const std::string& HeldPathDistrust(HeldName& held);

// Resolves the directory part of path under the link rule and holds it in
// held: a relative path from base (a directory descriptor, O_PATH or not,
// or AT_FDCWD), an absolute one from "/". A name without a directory part
// ("app.log", "./log.ini") is held in base itself, borrowed: base must
// stay open as long as held is used. Such a path costs no system call,
// and a directory part without links costs one; the whole-path rule is
// left to HeldPathDistrust, except for the directories that hold links
// followed, judged on the way. otherOwner is kept in held for the rule.
// Reports refused links under syslogIdentity (none when it is null).
// Returns true, or false with errno set (ENOENT for an empty path, ELOOP
// for a refused link).
//   HoldDirectoryOf(startDirectory, "logs/app.log", "app", held);
bool HoldDirectoryOf(int base, const char* path, const char* syslogIdentity, HeldName& held,
                     OtherTrustedOwner otherOwner = {});

// The last step of a walk: opens name inside directory without following a
// link at name. Returns a descriptor, or -1 with errno set; ELOOP means
// that a link is at name.
using OpenLastName = std::function<int(int directory, const char* name)>;

// Opens held.name in the held directory with openLast; where a link is at
// the name and the link rule lets it be followed, the walk goes on along
// it and ends with openLast on the name it leads to. path is the name
// given in reports. When a link was followed and openLast opened
// something, the whole-path rule judges the directories the link's walk
// went through, and linkDistrust receives its reason ("" otherwise).
// Returns what openLast returned (the caller owns the descriptor), or -1
// with errno set.
int OpenHeldName(HeldName& held, const char* path, const char* syslogIdentity,
                 const OpenLastName& openLast, std::string& linkDistrust);
