#include "tool/check.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "log/CCLog.h"
#include "log/configuration_report.h"
#include "log/system_log.h"

namespace {

// The C library's text of an errno value and the value: "Permission
// denied (error 13)".
std::string ErrorAndNumber(int error) {
  return ErrorText(error) + " (error " + std::to_string(error) + ")";
}

// By number: the trust rules judge ids, and a name lookup would load the
// user database's modules, which a fully static log-tool cannot.
void PrintUser() {
  printf("user %u: group %u\n", static_cast<unsigned>(geteuid()),
         static_cast<unsigned>(getegid()));
}

void PrintSearch(const SettingsSearch& search) {
  for (const IniCandidate& candidate : search.candidates) {
    printf("log.ini %s: %s%s%s\n", candidate.path.c_str(), IniVerdictName(candidate.verdict),
           candidate.reason.empty() ? "" : ": ", candidate.reason.c_str());
  }
  const IniCandidate* used = search.Used();
  for (const IniMalformedLine& line : search.malformed) {
    printf("malformed %s: line %d: %s: %s\n", used != nullptr ? used->path.c_str() : "?",
           line.number, line.problem.c_str(), line.effect.c_str());
  }
}

void PrintSettings(const ConfigurationReport& report) {
  const IniCandidate* used = report.search.Used();
  const char* const file = used != nullptr ? used->path.c_str() : "?";
  for (const SettingRead& setting : report.settings) {
    printf("setting %s=%s: ", setting.key, setting.value.c_str());
    if (setting.understood) {
      printf("%s\n", file);
    } else if (setting.inFile) {
      printf("default: %s gives \"%s\", not understood\n", file, setting.fileValue.c_str());
    } else {
      printf("default\n");
    }
  }
}

// The file's state, then what a record does at a full file.
void PrintLogFile(const LogFileInspection& file) {
  const char* const path = file.path.c_str();
  if (!file.open && file.openError == 0) {
    printf("logfile: unknown: no log.ini could be read, so no path is known yet\n");
    return;
  }
  if (!file.open) {
    printf("logfile %s: refused: %s\n", path, ErrorAndNumber(file.openError).c_str());
    return;
  }
  const struct stat& status = file.status;
  printf("logfile %s: %s: owner %u group %u mode %04o, %lld bytes\n", path,
         file.created ? "created" : "appended to", static_cast<unsigned>(status.st_uid),
         static_cast<unsigned>(status.st_gid), static_cast<unsigned>(status.st_mode & 07777),
         static_cast<long long>(status.st_size));
  if (!S_ISREG(status.st_mode)) {
    printf("logfile %s: not a regular file: never rotated\n", path);
  } else if (static_cast<uint64_t>(status.st_size) >= file.limitBytes) {
    if (file.keep <= 0) {
      printf("logfile %s: full: the next record empties it first\n", path);
    } else if (!file.readable) {
      printf("logfile %s: full: this user may not read it and appends beyond the limit\n", path);
    } else {
      printf("logfile %s: full: the next record rotates it first\n", path);
    }
  }
  for (const std::string& rotated : file.rotated) {
    printf("rotated %s: present\n", rotated.c_str());
  }
}

void PrintSystemLog() {
  const int error = ProbeSystemLog();
  if (error == 0) {
    printf("syslog %s: answers\n", _PATH_LOG);
  } else {
    printf("syslog %s: no answer: %s\n", _PATH_LOG, ErrorAndNumber(error).c_str());
  }
}

}  // namespace

int RunCheck(const CCLog& log) {
  const ConfigurationReport report = log.InspectConfiguration();
  PrintUser();
  PrintSearch(report.search);
  PrintSettings(report);
  PrintLogFile(report.logFile);
  PrintSystemLog();
  const char* const why = !log.IsLogEnabled()     ? "logging is off"
                          : !report.logFile.open ? "the log file is not open"
                                                 : nullptr;
  if (why != nullptr) {
    printf("result: no DBGLOG_ONLY record reaches the log file: %s\n", why);
    return 1;
  }
  printf("result: a DBGLOG_ONLY record reaches the log file\n");
  return 0;
}
