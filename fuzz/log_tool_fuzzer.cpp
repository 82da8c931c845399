// Runs the log-tool command line (tool/log_tool.h) on random argument
// vectors of 0 to 7 words against a CCLog that logs to a scratch directory
// and to standard output. Checks the exit status (1 exactly when fewer than
// five arguments follow the program name), the usage text, and that a
// record reaches the log file and standard output with the level, base
// name, line number and text the arguments ask for, and only those sinks
// the facility names.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/logger_support.h"
#include "log/CCLog.h"
#include "tests/support/test_support.h"
#include "tool/log_tool.h"

namespace {

using fuzz_support::IsRecordLine;
using fuzz_support::Sink;
using test_support::ReadFile;

// Words that the command line treats specially, beside random ones.
const char* const kWords[] = {"DBGLOG_ONLY", "SYSLOG_ONLY", "BOTH",  "DBGLONG_ONLY", "both",
                              "FATAL",       "ERROR",       "WARN",  "INFO",         "LOGDEBUG",
                              "DEBUG",       "42",          " -3",   "4294967338",   "src/a.cpp",
                              "--check"};

struct Keyword {
  const char* word;
  int code;
};
constexpr Keyword kFacilities[] = {{"DBGLOG_ONLY", DBGLOG_ONLY}, {"SYSLOG_ONLY", SYSLOG_ONLY},
                                   {"BOTH", BOTH}};
constexpr Keyword kLevels[] = {{"FATAL", 0}, {"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"LOGDEBUG", 4}};
const char* const kLevelNames[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};

template <size_t N>
int Lookup(const Keyword (&table)[N], const std::string& word, int fallback) {
  for (const Keyword& entry : table) {
    if (word == entry.word) {
      return entry.code;
    }
  }
  return fallback;
}

// The file is emptied behind the logger's back (it appends at the end) when
// it has grown past this size: seldom, since emptying a file makes ext4
// write it out, and far below the size that would rotate it and reload a
// log.ini from another working directory.
constexpr off_t kMaxLogFileSize = 64 * 1024;

// The logger every input writes through, set up once: its log.ini in the
// scratch directory switches logging and standard output on and names the
// log file by its absolute path, so that it stays there afterwards.
// The logger is built inside the scratch directory, which it then holds as
// the directory its log.ini is searched from.
struct Logger {
  Logger() : logFile(scratch.Path() + "/" + DEFAULT_INI_LOG_FILE_PATH) {
    scratch.WriteLogIni(
        {{"LogEnable", "1"}, {"LogEnableStdOutput", "1"}, {"LogFilePath", logFile}});
    const test_support::ScopedChdir inside(scratch.Path());
    log.emplace(false);
    FUZZ_CHECK(log->LoadConfig());
    FUZZ_CHECK(log->IsLogEnabled() && log->IsStdOutputEnabled());
  }

  test_support::TempDir scratch;
  test_support::StdoutCapture out;
  std::optional<CCLog> log;
  std::string logFile;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Logger logger;
  FuzzedDataProvider input(data, size);

  const int argc = input.ConsumeIntegralInRange(0, 7);
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    words.push_back(input.ConsumeBool() ? input.PickValueInArray(kWords)
                                        : input.ConsumeRandomLengthString(64).c_str());
  }
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  struct stat logFile;
  FUZZ_CHECK(stat(logger.logFile.c_str(), &logFile) == 0);
  if (logFile.st_size > kMaxLogFileSize) {
    FUZZ_CHECK(truncate(logger.logFile.c_str(), 0) == 0);
    logFile.st_size = 0;
  }
  const int status = RunLogTool(argc, argv.data(), *logger.log);
  const std::string printed = logger.out.Take();
  const std::string written = ReadFile(logger.logFile, static_cast<size_t>(logFile.st_size));

  if (argc == 2 && words[1] == "--check") {
    const std::string reaches = "\nresult: a DBGLOG_ONLY record reaches the log file\n";
    const size_t last = printed.rfind("\nresult: ");
    FUZZ_CHECK(printed.rfind("user ", 0) == 0 && last != std::string::npos);
    FUZZ_CHECK(status == (printed.compare(last, std::string::npos, reaches) == 0 ? 0 : 1));
    FUZZ_CHECK(written.empty());
    return 0;
  }
  if (argc < MIN_ARGC) {
    FUZZ_CHECK(status == 1);
    FUZZ_CHECK(printed == test_support::LogToolUsage(argc > 0 ? words[0] : "log-tool"));
    FUZZ_CHECK(written.empty());
    return 0;
  }
  FUZZ_CHECK(status == 0);
  const int facility = Lookup(kFacilities, words[1], DBGLOG_ONLY);
  const char* const level = kLevelNames[Lookup(kLevels, words[2], 4)];
  // The low 32 bits of strtol's base-10 value.
  const int lineNo = static_cast<int>(static_cast<unsigned>(strtol(words[4].c_str(), nullptr, 10)));
  FUZZ_CHECK(IsRecordLine(printed, Sink::kStdout, level, words[3], lineNo, words[5]));
  FUZZ_CHECK(facility == SYSLOG_ONLY
                 ? written.empty()
                 : IsRecordLine(written, Sink::kLogFile, level, words[3], lineNo, words[5]));
  return 0;
}
