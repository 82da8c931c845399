#include "tests/support/tree_snapshot.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;

std::string SnapshotTree(const std::string& directory) {
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& path = it->path();
    std::string line = path.lexically_relative(directory).string();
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

}  // namespace test_support
