// The walk along the log file's path, one name at a time, that the opens
// and the creation of log/log_file.h share: no symbolic link of another
// user, in a directory part or at the last name, may steer a privileged
// writer to a file or a directory of that user's choosing.
#pragma once

#include <sys/types.h>

#include <functional>

// openat(directory, name, flags, mode), tried again while a signal
// interrupts it: an interrupted open would otherwise drop a record or fail
// a walk. Returns the descriptor, or -1 with errno set.
int OpenAtRetryingInterrupts(int directory, const char* name, int flags, mode_t mode = 0);

// The last step of a walk: opens name inside the directory held open as
// directory (AT_FDCWD for the current directory) without following a link
// at name. Returns a descriptor, or -1 with errno set; ELOOP means that a
// link is at name.
using OpenLastName = std::function<int(int directory, const char* name)>;

// Walks path from the current directory, or from "/" when it is absolute,
// and ends with openLast on the last name in the directory held open
// there, so that the directory checked is the directory used. Each
// directory part is opened with O_PATH|O_NOFOLLOW and held. A symbolic
// link, in a directory part or at the last name (where openLast fails with
// ELOOP), is followed only when root or the effective user owns it (the
// administrator's arrangement) and it has one name, at most 8 links over
// the whole walk; a relative target counts from the link's own directory.
// The owner is read from the link itself, held open, and the target from
// that same link, so a link swapped in after the check is never read. A
// link of anyone else, or with a second name, fails the walk with ELOOP,
// and the reason goes to the system log under syslogIdentity ("symbolic
// link not followed: PATH: owned by uid N", or "...: PATH: N names");
// nothing is reported when syslogIdentity is null. A
// path that ends in "/" names a directory. Returns what openLast returned
// (the caller owns the descriptor), or -1 with errno set.
int OpenThroughTrustedLinks(const char* path, const char* syslogIdentity,
                            const OpenLastName& openLast);
