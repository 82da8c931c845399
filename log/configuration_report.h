// What the logging service found at its last configuration load, and what
// a record would meet at its log file now: the operator's view, which
// log-tool --check prints (tool/check.h). CCLog::InspectConfiguration
// (log/CCLog.h) fills it from the search of log/settings_file.h and the
// sink of log/file_sink.h; nothing here is computed a second way.
#pragma once

#include <vector>

#include "log/file_sink.h"
#include "log/settings_search.h"

struct ConfigurationReport {
  SettingsSearch search;              // every log.ini candidate and its verdict
  std::vector<SettingRead> settings;  // in the order they are read
  LogFileInspection logFile;
};
