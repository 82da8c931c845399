// The logging service's fixed names: where log.ini is searched, the
// facility codes, the level table and a source file's base name. The
// service's internals take them from here; log/CCLog.h, the class that
// callers use, includes this header, so callers find them there too.
#pragma once

#include <syslog.h>

#include <cstring>

// Directories searched for log.ini, in order; the first file that loads wins.
inline constexpr const char* INI_FILE_SEARCH_ORDER[4] = {".", "./conf", "/var/qvlumet/conf",
                                                         "/etc"};
inline constexpr const char* INI_FILE_NAME = "log.ini";
// Owner given to a log file that the service creates.
inline constexpr const char* WEBSERV_USERNAME = "webserv";
inline constexpr const char* DEFAULT_SYSLOG_IDENTITY = "QuorvaneLumet";
inline constexpr const char* DEFAULT_INI_LOG_FILE_PATH = "diagnostic.log";

// Facility codes: where a record goes. Any other value reaches neither the
// log file nor the system log.
inline constexpr int DBGLOG_ONLY = 0;
inline constexpr int SYSLOG_ONLY = 1;
inline constexpr int BOTH = 2;

// One row of the level table.
struct LogLevelEntry {
  const char* name;
  int syslogPriority;
};

// Level codes 0 to 4 index their own row; every other level, negative ones
// included, selects row 5.
inline constexpr LogLevelEntry LOG_LEVEL_TABLE[6] = {
    {"FATAL", LOG_CRIT},  {"ERROR", LOG_ERR},   {"WARN", LOG_WARNING},
    {"INFO", LOG_INFO},   {"DEBUG", LOG_DEBUG}, {"UNKNOWN", LOG_DEBUG},
};

// The row of LOG_LEVEL_TABLE for level: "UNKNOWN" outside 0 to 4.
inline const LogLevelEntry& LogLevelRow(int level) {
  constexpr unsigned kUnknownRow = sizeof LOG_LEVEL_TABLE / sizeof LOG_LEVEL_TABLE[0] - 1;
  const unsigned row = static_cast<unsigned>(level);
  return LOG_LEVEL_TABLE[row > kUnknownRow ? kUnknownRow : row];
}

// Points into path just behind its last '/', or at path when it has none:
//   "dir/sub/file.cpp" => "file.cpp", "file.cpp" => "file.cpp",
//   "dir/" => "", "a\\b.cpp" => "a\\b.cpp"
inline const char* SourceBaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}
