// File and path chores on the POSIX file interface (large-file calls):
// renaming, removing, making directories, finding a module's file, joining
// paths under a size limit, copying with permission bits, temporary files,
// preallocation and opening streams. Bounded string handling is
// common/safe_string.h, whose overflow exception CreateTempFile lets pass.
//
// Unless a declaration says otherwise a function returns 1 for success and 0
// for failure, with errno as the failing system call left it. A buffer size
// counts characters including the terminator; a maximum length is a limit the
// joined length must stay strictly below. Streams returned to the caller
// belong to the caller, who closes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Renames from to to with rename(2), replacing an existing target. Returns 0
// without a system call when either path is null.
int RenameFile(const char* from, const char* to);

// Removes the file with unlink(2).
int RemoveFile(const char* path);

// Creates the one directory named, mode 0755 reduced by the umask. Returns 0,
// or -1 with errno as mkdir(2) left it; an existing directory is a failure
// (EEXIST), and parents are not created.
int MakeDirectory(const char* path);

// Puts the file of the loaded object that holds address (dladdr), or of the
// running executable (/proc/self/exe) when address is null or lies in the
// executable itself, for which the loader knows only argv[0], into buffer,
// cut silently to size - 1 characters and terminated. Returns the length of
// the text placed in buffer, or 0 (buffer untouched) when buffer is null,
// size is 0 or the lookup fails.
int64_t FindModulePath(const void* address, char* buffer, size_t size);

// Appends name to the directory in buffer, with one '/' between them unless
// the directory is empty or already ends with '/'. Returns 1 when the '/'
// and the whole name fit; otherwise empties buffer and returns 0, never
// appending in part (a directory of size - 1 characters without a final
// '/' fails even with an empty name). Returns 0 with buffer unchanged when
// buffer or name is null or size is 0; a buffer with no terminator inside
// size is emptied.
// Example: AppendPath(buf /* "/var/log" */, 16, "a.log") gives "/var/log/a.log".
int AppendPath(char* directory, size_t size, const char* name);
// AppendPath with the buffer size 4096.
int AppendPath(char* directory, const char* name);

// Appends name to directory with one '/' between them unless directory is
// empty or ends with '/'. Returns 1 when the joined length is below
// maxLength. Otherwise returns 0 and directory is cleared (it may have
// received the '/' before the test, so even an empty name can fail).
int AppendPath(std::string& directory, size_t maxLength, const std::string& name);
// The same for wide strings; lengths count wchar_t units.
int AppendPath(std::wstring& directory, size_t maxLength, const std::wstring& name);

// Copies the bytes of source to target through a 4096-byte buffer.
//   noOverwrite == 1: an existing target (a dangling link included) is left
//                     alone and the result is 0; a new target gets the
//                     source's mode reduced by the umask, set-ID bits
//                     included.
//   any other value:  an existing target, or the file a link there names, is
//                     overwritten; once every byte is written its mode is
//                     set to the source's exactly (set-user-ID, set-group-ID
//                     and sticky bits included, as cp -p keeps them). When
//                     the mode cannot be set (a target the caller neither
//                     owns nor may chmod as root) the result is still 1 and
//                     the mode is not guaranteed.
// A dangling link at the target is not written through: the result is 0
// with errno EEXIST and nothing is created.
// A regular target is truncated first, so it ends as an exact copy. Copying a
// file onto itself (the same inode) fails with EINVAL and changes nothing.
// Returns 1 when every byte was written. A failed copy leaves the target as
// far as it was written, with the mode it had. The work buffer is taken
// before anything is opened: when it cannot be had, std::bad_alloc is thrown
// and no file has been touched.
int CopyFile(const char* source, const char* target, int noOverwrite);

// Returns 1 when path is readable by the real user and group (access R_OK)
// and its size equals size; else 0 (also for a null path).
int IsFileSizeEqual(const char* path, int64_t size);

// Creates a new, empty file named directory + '/' + prefix + six unique
// characters (no '/' after an empty directory or one ending in '/'; a null
// prefix counts as empty), mode 0600, and returns a "wb+" stream on it at
// offset 0; path receives the file's full name and errorNumber is not written.
// On failure returns null, clears path and stores the errno value in
// errorNumber (also left in errno): ENAMETOOLONG when directory, separator
// and prefix do not fit in 4095 characters, the error of mkstemp (e.g. ENOENT
// for a missing directory), or that of fdopen, after which the created file
// is closed and removed again.
// Throws std::overflow_error("Buffer is too small") with errno ERANGE, and
// creates nothing, when the directory alone needs 4096 characters or more or
// the six characters do not fit after the prefix. directory must not be null.
FILE* CreateTempFile(const char* directory, const char* prefix, std::string& path,
                     int64_t& errorNumber);

// Replaces the file at path with length zero bytes, capped by the free space
// (statvfs f_bavail * f_bsize) of its directory: the text before the last
// '/', "." for a name without '/', "/" for a name in the root directory.
// Returns 1 when the whole capped length was handed to the stream without an
// error. *written receives the bytes handed to the stream. After ENOSPC the
// target shrinks to 90% per failing chunk (the error indicator is never cleared) until
// it is not above *written; the file is then cut to it and *written becomes
// that length when the cut succeeds; the result is 0.
// Returns 0 at once, touching nothing, for a null path or written or a
// length of 0. Otherwise the old file is removed even when a later step fails.
int PreallocateFile(const char* path, uint32_t length, uint32_t* written);

// Opens path with fopen and stores the stream (null on failure) in *stream.
// Returns 0 when a stream was opened, else the errno value of the failure.
// Throws std::invalid_argument("Invalid input argument"), *stream untouched,
// when path or mode is null.
int OpenFile(FILE** stream, const char* path, const char* mode);

// Returns 1 when the file begins with the bytes EF BB BF; 0 when it is
// shorter, begins otherwise or cannot be opened or read. Throws
// std::invalid_argument("Invalid input argument") for a null path.
int HasUtf8Bom(const char* path);
