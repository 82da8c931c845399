// Naming and shifting of rotated log files, and the size at which the log
// file counts as full. The file sink's size check that decides when to
// shift is log/file_sink.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log_path_walk.h"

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

// Whether a file is at a rotated name, told without opening it: name in
// directory. A file that this process may not read is present all the
// same: passing it over would let the file below replace it. A symbolic
// link counts only where the link rule (log/log_path_walk.h) would follow
// it in directory and it leads to something; a refused link counts as
// absent (rename moves a link itself, never what it points to), and
// "symbolic link not followed: PATH: REASON", with path's rotated name, is
// added to refusals. Unknown when the status cannot be read otherwise than
// for a missing name.
enum class RotatedPresence { kPresent, kAbsent, kUnknown };
RotatedPresence ProbeRotatedName(int directory, const char* name, const char* path,
                                 std::vector<std::string>& refusals);

// Collects into numbers, lowest first, every n (1 <= n <= keep) whose
// rotated name of fileName (a name without a directory part) is listed in
// directory, with one pass over the directory: its cost follows the
// directory's entries, not keep. The listing reads a descriptor of its
// own, opened through the one given. Returns false when the directory
// cannot be listed or memory runs out.
bool FindRotatedFiles(int directory, const char* fileName, int keep, std::vector<int>& numbers);

// How ShiftRotatedFiles finds the rotated files present. Both find the
// same files and shift them alike; only the cost differs.
enum class RotatedSearch {
  kCheapest,       // the cheaper of the two for keep and the directory's size
  kLookUpNames,    // one fstatat per number 1..keep: follows keep
  kListDirectory,  // one listing: follows the entries of the directory
};

// Shifts the files of the log file one step up, inside the directory that
// held holds (held.name is the live file's name, path its configured path
// for the reports): the live file becomes _1 and the file numbered keep
// drops out, or, while the chain below it has a gap, the files below the
// lowest gap move into it and nothing drops out; keep 0 or less, or a live
// file that this process cannot read (liveReadable false), moves nothing.
// Only names that are exactly a rotated name numbered up to keep count
// (app_01.log is not ours). With search kCheapest, a small keep looks its
// names up, so that unrelated names beside the log file cost nothing, and
// a large one lists the directory once, so that a LogFileRotateNum of
// 2^31-1 costs no more than the files present. Refused links are added to
// refusals, for the caller to report once it holds no lock. Never throws.
// What a failure leaves behind is described at the definition.
void ShiftRotatedFiles(const HeldName& held, const char* path, int keep, bool liveReadable,
                       std::vector<std::string>& refusals,
                       RotatedSearch search = RotatedSearch::kCheapest);
