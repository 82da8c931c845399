// Files in and out for tests, fuzz targets and benchmarks: whole-file reads
// and writes, existence, directory listings, mode and size, and a
// directory crowded with unrelated names. The temporary
// directory and log.ini are tests/support/temp_dir.h.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Replaces the file's content, creating it with mode 0666 less the umask;
// throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::string& content);
// The file from byte offset on, or "" when it cannot be read (missing, a
// directory, no permission).
std::string ReadFile(const std::string& path, size_t offset = 0);
// Whether anything, a dangling link included, is at path.
bool FileExists(const std::string& path);
// Names in the directory, sorted, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> ListDir(const std::string& directory);
// Permission bits (07777) of path itself (lstat), or -1 when lstat fails.
int ModeOf(const std::string& path);
// Size of path in bytes (stat), or -1 when stat fails.
long long SizeOf(const std::string& path);
// Fills directory with count names that no logger uses
// ("unrelated-0000000", ...): hard links to a few empty files of their
// own, 50,000 names each (ext4 allows 65,000), so that a crowded directory
// costs no inodes. Throws std::runtime_error when it cannot.
void CrowdDirectory(const std::string& directory, int count);

}  // namespace test_support
