// What the logger fuzz targets need around a CCLog: a private working
// directory emptied before each input, whole-file reads and writes, the
// capture of standard output, and the record line a record must give. The
// check macro is fuzz/fuzz_check.h.
#pragma once

#include <string>

namespace fuzz_support {

// A fresh directory made under the working directory, removed with its
// files at the end.
class ScratchDirectory {
public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The absolute path.
  const std::string& Path() const { return m_path; }
  // Removes every file in the directory (the logger creates no others).
  void Clear() const;

private:
  std::string m_path;
};

// Makes directory the working directory for the life of the object, so that
// the logger's relative paths and rotated files land inside it. libFuzzer
// writes its corpus and crash files relative to the working directory it
// started in, which is back in place between inputs.
class ScopedWorkingDirectory {
public:
  explicit ScopedWorkingDirectory(const std::string& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
  std::string m_previous;
};

// Sends standard output into an anonymous file for the life of the object,
// so that a target can check what was printed.
class CapturedStdout {
public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  // What was printed since the last call; the capture starts empty again.
  std::string Take() const;

private:
  int m_file;
  int m_saved;
};

// Replaces the file's content; aborts when it cannot.
void WriteFile(const std::string& path, const std::string& content);
// The file from byte offset on, or "" when it cannot be read.
std::string ReadFile(const std::string& path, size_t offset = 0);

// Where a record line goes; the line number is printed as "%3d" in the log
// file and as "%03d" on standard output.
enum class Sink { kLogFile, kStdout };

// Whether text is exactly one record line for this process, as the sink
// prints it: a local-time stamp like "2026/03/05 14:07:09 +0100", then
// " [pid] [level] [base name(line)]\t", the message and a newline.
bool IsRecordLine(const std::string& text, Sink sink, const char* levelName,
                  const std::string& sourceFile, int lineNo, const std::string& message);

}  // namespace fuzz_support
