// Helpers shared by the tests: a temporary directory per test, files in and
// out, and running the built log-tool. The system-log receiver is
// tests/support/syslog_receiver.h.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  // Path of name inside the directory.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

// Changes the working directory for the life of the object.
class ScopedChdir {
public:
  explicit ScopedChdir(const std::string& directory);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
  std::string m_previous;
};

// Replaces the file's content; fails the test when it cannot.
void WriteFile(const std::string& path, const std::string& content);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Names in the directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& directory);
// Writes directory/log.ini holding the logging section and the given lines.
void WriteIni(const std::string& directory, const std::string& keyLines);
// Splits text at '\n'; a final newline starts no further element.
std::vector<std::string> SplitLines(const std::string& text);

struct ProcessResult {
  int exitCode = -1;  // exit status, or 128 + signal number
  std::string out;    // standard output
  int pid = -1;       // the child's process id
};

// Runs argv in directory cwd with standard input from /dev/null, the
// environment plus extraEnvironment ("NAME=value"), and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment = {});
// Runs the built log-tool with the given arguments in cwd.
ProcessResult RunLogTool(const std::vector<std::string>& arguments, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment = {});

// argv to be run as uid and gid 65534 ("nobody") without supplementary
// groups, through setpriv; the caller must be root.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

// A process started in cwd and left running; killed (SIGKILL) and reaped
// when the object goes away.
class BackgroundProcess {
public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& cwd);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Kills and reaps the process now; later calls do nothing.
  void Stop();

private:
  int m_pid = -1;
};

// Length of the head of a log-file or standard-output line: timestamp,
// process id, level and source position up to and including the TAB; 0
// when the line does not start with one. Safe on lines of any length,
// unlike std::regex.
size_t RecordHeadLength(const std::string& line);
// The record texts of a log file or of standard output, in order. A line
// that is not one whole record (a fragment, or a record glued to one)
// shows as "<torn: ...>", content without a final newline ends in
// "<no final newline>".
std::vector<std::string> RecordTexts(const std::string& content);

// Regular expression matching the log-file and standard-output timestamp.
inline constexpr const char* kTimeStampPattern =
    R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4})";

}  // namespace test_support
