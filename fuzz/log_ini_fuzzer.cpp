// Writes random contents as log.ini into an empty scratch directory, loads
// it with a CCLog constructed there (log/CCLog.h) and writes one record.
// Checks: the path fits its field and names what ./log.ini said (a file in
// the directory); the log file is open exactly when the path can be opened
// for appending; a file the logger created has mode 0622; a log.ini without
// any section gives every default; a record reaches the log file and
// standard output, in their formats, exactly when the switches say so.
// The report of the load (what log-tool --check prints) names ./log.ini as
// used, gives the values in force, takes a default for every value not
// understood, and numbers its malformed lines in order within the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/logger_support.h"
#include "log/CCLog.h"
#include "log/configuration_report.h"
#include "tests/support/test_support.h"

namespace {

using fuzz_support::IsRecordLine;
using fuzz_support::Sink;
using test_support::ReadFile;
using test_support::StdoutCapture;
using test_support::TempDir;

constexpr const char* kSourceFile = "src/ini_fuzzer.cpp";
constexpr int kLineNo = 7;
constexpr const char* kMessage = "a record after a random log.ini";

bool CanAppendTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

void CheckSettings(const CCLog& log, const std::string& ini) {
  const std::string path = log.GetLogFilePath();
  FUZZ_CHECK(std::strlen(log.GetLogFilePath()) < 1024);
  // ./log.ini was read, and its text holds no '/'.
  FUZZ_CHECK(path.find('/') == std::string::npos);
  FUZZ_CHECK(log.IsLogFileOpen() == CanAppendTo(path));

  struct stat iniFile;
  struct stat logFile;
  FUZZ_CHECK(stat(INI_FILE_NAME, &iniFile) == 0);
  if (stat(path.c_str(), &logFile) == 0 && S_ISREG(logFile.st_mode) &&
      logFile.st_ino != iniFile.st_ino) {
    FUZZ_CHECK((logFile.st_mode & 07777) == 0622);
  }

  if (ini.find('[') == std::string::npos) {
    FUZZ_CHECK(!log.IsLogEnabled() && !log.IsStdOutputEnabled());
    FUZZ_CHECK(log.GetLogLevel() == 0 && log.GetLogFileSize() == 20 &&
               log.GetLogFileRotateNum() == 5);
    FUZZ_CHECK(path == DEFAULT_INI_LOG_FILE_PATH);
  }
}

void CheckReport(const CCLog& log, const std::string& ini) {
  const ConfigurationReport report = log.InspectConfiguration();
  const IniCandidate* used = report.search.Used();
  FUZZ_CHECK(used == &report.search.candidates.front());
  const std::string inForce[] = {log.IsLogEnabled() ? "true" : "false",
                                 log.IsStdOutputEnabled() ? "true" : "false",
                                 std::to_string(log.GetLogLevel()),
                                 std::to_string(log.GetLogFileSize()),
                                 std::to_string(log.GetLogFileRotateNum()),
                                 log.GetLogFilePath()};
  const std::string defaults[] = {"false", "false", "0", "20", "5", DEFAULT_INI_LOG_FILE_PATH};
  FUZZ_CHECK(report.settings.size() == 6);
  for (size_t n = 0; n < report.settings.size(); ++n) {
    const SettingRead& setting = report.settings[n];
    FUZZ_CHECK(setting.value == inForce[n]);
    FUZZ_CHECK(setting.understood || setting.value == defaults[n]);
    FUZZ_CHECK(setting.inFile || !setting.understood);
  }
  const long lines = 1 + std::count(ini.begin(), ini.end(), '\n');
  int previous = 1;
  for (const IniMalformedLine& line : report.search.malformed) {
    FUZZ_CHECK(line.number >= previous && line.number <= lines);
    previous = line.number;
  }
}

void CheckRecord(CCLog& log, StdoutCapture& out) {
  const bool enabled = log.IsLogEnabled();
  const bool toStdout = log.IsStdOutputEnabled();
  const bool fileOpen = log.IsLogFileOpen();
  const std::string pathBefore = log.GetLogFilePath();
  const std::string contentBefore = ReadFile(pathBefore);

  log.WriteLog(DBGLOG_ONLY, 2, kSourceFile, kLineNo, "%s", kMessage);

  const std::string printed = out.Take();
  FUZZ_CHECK(enabled && toStdout
                 ? IsRecordLine(printed, Sink::kStdout, "WARN", kSourceFile, kLineNo, kMessage)
                 : printed.empty());
  if (!enabled || !fileOpen) {
    FUZZ_CHECK(ReadFile(pathBefore) == contentBefore);
    return;
  }
  // A rotation may have reloaded log.ini (the log file may have been
  // log.ini itself) and moved to another path, or failed to reopen.
  if (!log.IsLogFileOpen()) {
    return;
  }
  // The record follows what the file held, or stands alone in the fresh
  // file that a rotation left. Behind an unterminated end (the mark of a
  // writer killed in mid-record), which stays, it lands glued and is
  // written once more on a line of its own; a zero byte ends a line.
  const std::string content = ReadFile(log.GetLogFilePath());
  const bool followed = content.compare(0, contentBefore.size(), contentBefore) == 0;
  std::string rest = followed ? content.substr(contentBefore.size()) : content;
  const bool glued = followed && !contentBefore.empty() && contentBefore.back() != '\n' &&
                     contentBefore.back() != '\0';
  if (glued) {
    const size_t newline = rest.find('\n');
    FUZZ_CHECK(newline != std::string::npos);
    FUZZ_CHECK(IsRecordLine(rest.substr(0, newline + 1), Sink::kLogFile, "WARN", kSourceFile,
                            kLineNo, kMessage));
    rest.erase(0, newline + 1);
  }
  FUZZ_CHECK(IsRecordLine(rest, Sink::kLogFile, "WARN", kSourceFile, kLineNo, kMessage));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TempDir scratch;
  static StdoutCapture out;
  const test_support::ScopedChdir inside(scratch.Path());
  scratch.Clear();

  std::string ini(reinterpret_cast<const char*>(data), size);
  // Without a '/' every path the logger can be given, and every rotated
  // name, is a name inside the scratch directory.
  std::replace(ini.begin(), ini.end(), '/', '_');
  test_support::WriteFile(INI_FILE_NAME, ini);

  CCLog log(true);
  FUZZ_CHECK(out.Take().empty());
  CheckSettings(log, ini);
  CheckReport(log, ini);
  CheckRecord(log, out);
  return 0;
}
