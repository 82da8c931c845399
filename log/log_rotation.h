// Naming and shifting of rotated log files, and the size at which the log
// file counts as full. The logger's size check that decides when to shift
// is in log/CCLogFileSink.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of a buffer that holds any rotated name, terminator included.
inline constexpr size_t ROTATED_NAME_SIZE = 4096;

// Bytes at which the log file counts as full, for LogFileSize megabytes:
//   0 => 0 (every record rotates first), 20 => 20,971,520,
//   4096 => 4,294,967,296, -1 => 4,293,918,720 (a negative value is taken
//   as its low 32 bits shifted by 20, modulo 2^32).
uint64_t LogFileLimit(int megabytes);

// Formats the name of rotated file n of path into buffer (size bytes,
// cut at size - 1). n 0 is the live file, path itself; n >= 1 puts "_n"
// before the extension, which starts at the last '.' of the file name,
// never of a directory:
//   ("/var/log/app/diagnostic.log", 1) => "/var/log/app/diagnostic_1.log"
//   ("diagnostic.old.log", 2)          => "diagnostic.old_2.log"
//   ("/var/log/applog", 1)             => "/var/log/applog_1"
//   ("./logs/current", 1)              => "./logs/current_1"
//   ("/var/log/my.app/current", 3)     => "/var/log/my.app/current_3"
// Returns buffer.
char* FormatRotatedName(const char* path, int n, char* buffer, size_t size);

// Whether a file is at a rotated name, told without opening it. A file
// that this process may not read is present all the same: passing it over
// would let the file below replace it. A symbolic link counts only where
// the logger would follow it (log/log_file.h); another user's link counts
// as absent (rename moves a link itself, never what it points to). Unknown
// when lstat fails otherwise than with ENOENT.
enum class RotatedPresence { kPresent, kAbsent, kUnknown };
RotatedPresence ProbeRotatedName(const char* path, const char* syslogIdentity);

// Shifts the files of path one step up so that the live file becomes _1
// and the file numbered keep drops out, or, while the chain below it has a
// gap, the files below the lowest gap move into it and nothing drops out;
// keep 0 or less moves nothing. Only names that are exactly a rotated name
// of path numbered up to keep count (app_01.log is not ours); they are found
// with one scan of the directory, so the cost follows the files present,
// not keep. Refused links are reported to the system log under
// syslogIdentity. Never throws. What a failure leaves behind is described
// at the definition.
void ShiftRotatedFiles(const char* path, int keep, const char* syslogIdentity);
