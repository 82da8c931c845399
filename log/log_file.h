// Primitives on the log file and its rotated names: opening without
// following a stranger's link and without waiting, safe creation, and
// writing one record. The file sink that decides when to use them is
// log/CCLogFileSink.cpp; rotated names are log/log_rotation.h.
//
// The log file often lives in a directory that other users may write, and
// root writes it. Whatever such a user can plant at a name (a symbolic
// link, a FIFO) must neither steer the writer to another file nor stall it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// Opens path like open(2) with flags, which must not hold O_CREAT.
// Never waits: a FIFO without a reader fails with ENXIO instead of
// blocking; O_NONBLOCK stays set on anything but a regular file, so a
// device or a pipe cannot stall a write either. The path is walked one
// name at a time (log/log_path_walk.h): a symbolic link, in a directory
// part or at the last name, is followed only when root or the effective
// user owns it, at most 8 over the whole path; a link of anyone else is
// refused with ELOOP and the reason, naming the owner, goes to the system
// log under syslogIdentity. A regular file with more than one name (a
// hard link) is refused with EMLINK, and "hard link not followed: PATH: N
// names" goes to the system log. Nothing is reported when syslogIdentity
// is null. Close-on-exec. Returns the descriptor (the caller closes it),
// or -1 with errno set.
int OpenLogPath(const char* path, int flags, const char* syslogIdentity);

// Whether OpenLogPath can open path for reading: the probe of the live file
// and of rotated names before a rotation moves them. Never waits; refused
// links, symbolic or hard, are reported as OpenLogPath does.
bool CanReadLogPath(const char* path, const char* syslogIdentity);

// Creates the file at path only when nothing is there, not even a dangling
// symbolic link (exclusive create), so that a link planted in a shared
// directory cannot hand our ownership and mode to a file of its choosing.
// The directory part is walked as OpenLogPath walks it, and the file is
// created in the directory that walk holds, so a stranger's link to a
// directory cannot move the creation elsewhere either. The new file gets
// the owner ownerName when that user exists and exactly mode 0622
// whatever the umask, both set on the open descriptor. Returns 0 when this
// call created the file, otherwise the creation's errno (EEXIST when
// something is already at path, ELOOP for a refused link). Errors of the
// owner and mode changes are ignored; nothing is reported, not even a
// refused link: the append open that follows reports it.
int CreateLogFileIfMissing(const char* path, const char* ownerName);

// Opens path for appending through OpenLogPath, without the right to
// create it, so a dangling link planted after creation cannot make us
// create a file elsewhere. A regular file is opened for reading as well
// where the process may read it (see CutUnterminatedEnd). Returns the
// stream (the caller closes it), or null with errno set.
FILE* OpenLogFileForAppend(const char* path, const char* syslogIdentity);

// Gives the open file to ownerName when that user exists and sets mode
// 0622; errors are ignored.
void SetLogFileOwnerAndMode(int fd, const char* ownerName);

// Cuts off an unterminated end of the file: the head of a record whose
// writer was killed in the middle of its write (SIGKILL ends a write of a
// regular file between two pages). Left in place, the next record would be
// glued to it. Call with the file's lock held, which every writer holds
// while it writes, so that no live writer is in the middle of a record.
// Does nothing when fd cannot be read (a process that may write the file
// but not read it), on anything but a regular file, when no newline is
// within the reach of the longest line (then the end is not ours), and
// when the file grew meanwhile.
void CutUnterminatedEnd(int fd);

// Appends one whole record to fd, or none of it. A regular file opened for
// appending takes it in one write, so lines of concurrent writers never
// tear or interleave; the loop only goes on after a signal or a partial
// write on a full device. A failed write drops the record silently: the
// part of it already written is cut off again while nothing has been
// appended behind it.
void WriteWholeRecord(int fd, const char* data, size_t size);
