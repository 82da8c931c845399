// Primitives on the log file itself: safe creation, opening for appending
// and writing one record. When to rotate is log/CCLogRotate.cpp's business.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// Creates the file at path only when nothing is there, not even a dangling
// symbolic link (exclusive create), so that a link planted in a shared
// directory cannot hand our ownership and mode to a file of its choosing.
// The new file gets the owner WEBSERV_USERNAME when that user exists and
// exactly mode 0622 whatever the umask, both set on the open descriptor.
// Returns true when this call created the file. Errors of the owner and
// mode changes are ignored; nothing is reported.
bool CreateLogFileIfMissing(const char* path);

// Opens path for appending without the right to create it, so a dangling
// link planted after creation cannot make us create a file elsewhere. A
// regular file is opened for reading as well where the process may read
// it (see CutUnterminatedEnd).
// Returns the stream (the caller closes it), or null with errno set.
FILE* OpenLogFileForAppend(const char* path);

// Gives the open file to WEBSERV_USERNAME when that user exists and sets
// mode 0622; errors are ignored.
void SetLogFileOwnerAndMode(int fd);

// Cuts off an unterminated end of the file: the head of a record whose
// writer was killed in the middle of its write (SIGKILL ends a write of a
// regular file between two pages). Left in place, the next record would be
// glued to it. Call with the file's lock held, which every writer holds
// while it writes, so that no live writer is in the middle of a record.
// Does nothing when fd cannot be read (a process that may write the file
// but not read it), on anything but a regular file, and when no newline is
// within the reach of the longest line (then the end is not ours).
void CutUnterminatedEnd(int fd);

// Hands the whole buffer to fd. A regular file opened for appending takes
// it in one write, so lines of concurrent writers never tear or interleave;
// the loop only goes on after a signal or a partial write on a full device.
// A failed write drops the record silently: the part of it already written
// is cut off again while nothing has been appended behind it.
void WriteAll(int fd, const char* data, size_t size);
