#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/files.h"

namespace test_support {

namespace fs = std::filesystem;

void WriteLogIni(const std::string& directory, const IniKeys& keys) {
  std::string lines;
  for (const auto& [key, value] : keys) {
    lines += key + "=" + value + "\n";
  }
  WriteIni(directory, lines);
}

void WriteIni(const std::string& directory, const std::string& sectionLines) {
  WriteFile(directory + "/log.ini", std::string(kLogIniSection) + "\n" + sectionLines);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/logtool-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

void TempDir::Clear() const {
  for (const auto& entry : fs::directory_iterator(m_path)) {
    fs::remove_all(entry.path());
  }
}

}  // namespace test_support
