#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// "uid:gid mode" of path itself, or "gone" when lstat fails.
std::string OwnersAndMode(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return "gone";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(info.st_uid),
                static_cast<unsigned>(info.st_gid), static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

std::string Snapshot(const std::string& directory, bool withOwners) {
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    std::string line = path.lexically_relative(directory).string();
    if (withOwners) {
      line += " " + OwnersAndMode(path);
    }
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      line += " link -> " + fs::read_symlink(path).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(path, std::ios::binary);
      line += " file " + std::string(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
    } else if (fs::is_directory(status)) {
      line += " dir";
    } else if (fs::is_fifo(status)) {
      line += " fifo";
    } else {
      line += " other";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string SnapshotTree(const std::string& directory) {
  return Snapshot(directory, false);
}

std::string SnapshotTreeWithOwners(const std::string& directory) {
  return Snapshot(directory, true);
}

}  // namespace test_support
