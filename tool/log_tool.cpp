#include "tool/log_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "log/CCLog.h"
#include "tool/check.h"

namespace {

void PrintUsage(const char* program) {
  const char* const lines[] = {
      "   log_facility = [DBGLONG_ONLY | SYSLOG_ONLY | BOTH]",
      "   log_level    = [FATAL | ERROR | WARN | INFO | LOGDEBUG]",
      "   source_file  = the file name that caused the incident",
      "   line_no      = the line of the source file that caused the incident",
      "   log_text     = the text message to log",
  };
  printf("Invalid arguments\n");
  fflush(stdout);
  printf(" Usage: %s log_facility log_level source_file line_no log_text\n", program);
  fflush(stdout);
  printf("\n");
  fflush(stdout);
  for (const char* line : lines) {
    printf("%s\n", line);
    fflush(stdout);
  }
}

// The level code of a name: the row of the level table that holds it. A
// name the table lacks stops the compilation where a constant is asked for.
constexpr int LevelCode(std::string_view name) {
  int row = 0;
  while (name != LOG_LEVEL_TABLE[row].name) {
    ++row;
  }
  return row;
}

// Exact, case-sensitive keyword lookup; anything else gives the default.
int Lookup(const std::map<std::string, int>& table, const char* keyword, int fallback) {
  const auto found = table.find(keyword);
  return found == table.end() ? fallback : found->second;
}

}  // namespace

int RunLogTool(int argc, char* argv[], CCLog& log) {
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
    return RunCheck(log);
  }
  if (argc < MIN_ARGC) {
    // A program started with an empty argument vector has no path to show,
    // and printf must not be handed the null argv[0].
    PrintUsage(argc > 0 ? argv[0] : "log-tool");
    return 1;
  }
  const std::map<std::string, int> facilities = {
      {"DBGLOG_ONLY", DBGLOG_ONLY}, {"SYSLOG_ONLY", SYSLOG_ONLY}, {"BOTH", BOTH}};
  // LOGDEBUG is the keyword of the level printed as DEBUG.
  constexpr int kFatal = LevelCode("FATAL");
  constexpr int kError = LevelCode("ERROR");
  constexpr int kWarn = LevelCode("WARN");
  constexpr int kInfo = LevelCode("INFO");
  constexpr int kDebug = LevelCode("DEBUG");
  const std::map<std::string, int> levels = {
      {"FATAL", kFatal}, {"ERROR", kError}, {"WARN", kWarn}, {"INFO", kInfo}, {"LOGDEBUG", kDebug}};

  const int facility = Lookup(facilities, argv[1], DBGLOG_ONLY);
  const int level = Lookup(levels, argv[2], kDebug);
  // strtol in base 10: leading blanks and a sign are taken, conversion stops
  // at the first non-digit, no digits give 0. The result keeps its low 32
  // bits, so 4294967338 becomes 42.
  const int lineNo = static_cast<int>(static_cast<unsigned>(strtol(argv[4], nullptr, 10)));

  log.WriteLog(facility, level, argv[3], lineNo, "%s", argv[5]);
  return 0;
}
