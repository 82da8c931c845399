#include "tests/faults/file_set.h"

#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/support/test_support.h"

namespace faults {

namespace fs = std::filesystem;

std::string RecordLine(const std::string& text) {
  char head[128];
  std::snprintf(head, sizeof head, "%s [%05d] [%5s] [%-25s(%3d)]\t", "2026/01/02 03:04:05 +0000",
                42, "INFO", "seed.cpp", 1);
  return head + text + "\n";
}

std::vector<std::string> FileSetPaths(const std::string& directory, int highest) {
  std::vector<std::string> paths{directory + "/app.log"};
  for (int n = 1; n <= highest; ++n) {
    paths.push_back(directory + "/app_" + std::to_string(n) + ".log");
  }
  return paths;
}

bool IsFileSetName(const std::string& name) {
  static const std::regex pattern(R"(app(_[0-9]+)?\.log)");
  return std::regex_match(name, pattern);
}

std::map<std::string, std::string> FilesOutsideSet(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!IsFileSetName(name)) {
      files[name] = entry.is_regular_file() ? test_support::ReadFile(entry.path().string())
                                            : "<not a regular file>";
    }
  }
  return files;
}

SeededFileSet SeedFileSet(const std::string& directory) {
  SeededFileSet seeded;
  std::string content;
  // 22 records of 48,000 characters: 1,057,000 bytes and more, over 1 MiB.
  for (int i = 0; i < 22; ++i) {
    seeded.live.push_back("live " + std::to_string(i) + " " + std::string(48000, 'a' + i));
    content += RecordLine(seeded.live.back());
  }
  test_support::WriteFile(directory + "/app.log", content);
  for (const int n : {1, 3}) {
    content.clear();
    for (int i = 0; i < 3; ++i) {
      seeded.rotated.push_back("rotated " + std::to_string(n) + "." + std::to_string(i));
      content += RecordLine(seeded.rotated.back());
    }
    test_support::WriteFile(directory + "/app_" + std::to_string(n) + ".log", content);
  }
  return seeded;
}

int TextCounts::Count(const std::string& text) const {
  const auto found = counts.find(text);
  return found == counts.end() ? 0 : found->second;
}

TextCounts CountRecordTexts(const std::vector<std::string>& paths) {
  TextCounts result;
  for (const std::string& path : paths) {
    for (const std::string& text : test_support::RecordTexts(test_support::ReadFile(path))) {
      if (text.rfind("<torn: ", 0) == 0 || text == "<no final newline>") {
        ++result.torn;
      } else {
        ++result.counts[text];
      }
    }
  }
  return result;
}

}  // namespace faults
