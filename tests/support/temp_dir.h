// A temporary directory per test, fuzz input or benchmark, and the log.ini
// written into it. Files in and out are tests/support/files.h; entering the
// directory is ScopedChdir in tests/support/scoped_state.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// log.ini settings, written in this order: {{"LogEnable", "1"}, {"LogFilePath", "app.log"}}.
using IniKeys = std::vector<std::pair<std::string, std::string>>;

// The section that holds every setting of the logger.
inline constexpr const char* kLogIniSection = "[QVCOMMONLOGGING]";

// Writes directory/log.ini: the logging section and one "key=value" line
// per entry. Throws std::runtime_error when it cannot.
void WriteLogIni(const std::string& directory, const IniKeys& keys);
// Writes directory/log.ini: the logging section followed by sectionLines as
// they stand, for comments, blanks and odd spacing ("LogEnable=1\n# x\n").
// Throws std::runtime_error when it cannot.
void WriteIni(const std::string& directory, const std::string& sectionLines);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
  // Throws std::runtime_error when no directory can be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The absolute path.
  const std::string& Path() const { return m_path; }
  // Path of name inside the directory: dir / "log.ini".
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  // Writes log.ini into this directory (WriteLogIni).
  void WriteLogIni(const IniKeys& keys) const { test_support::WriteLogIni(m_path, keys); }
  // Removes everything inside the directory and keeps the directory.
  void Clear() const;

private:
  std::string m_path;
};

}  // namespace test_support
