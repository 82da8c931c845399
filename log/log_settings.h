// The six settings of log.ini as one value, and the part of it that the
// log file follows. A load of log.ini yields a whole new value or fails;
// whoever keeps the settings (CCLog, log/CCLog.h) swaps a new value in
// whole and keeps the old one on a failure. Reading log.ini is
// log/settings_file.h; the keys and their defaults are CCLog::LoadConfig's.
#pragma once

#include <cstdint>
#include <string>

// What the file sink (log/file_sink.h) needs of the settings.
struct LogFileSettings {
  std::string path;         // LogFilePath, at most 1023 bytes
  uint64_t limitBytes = 0;  // LogFileSize as bytes (LogFileLimit of log/log_rotation.h)
  int keep = 0;             // LogFileRotateNum: rotated files kept
};

// Every setting of log.ini, as read.
struct LogSettings {
  bool enable = false;      // LogEnable
  bool stdOutput = false;   // LogEnableStdOutput
  int level = 0;            // LogLevel
  int fileSize = 20;        // LogFileSize, megabytes
  int rotateNum = 5;        // LogFileRotateNum
  std::string path;         // LogFilePath, cut to 1023 bytes
};
