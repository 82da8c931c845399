// What one search for log.ini found: every candidate of
// INI_FILE_SEARCH_ORDER with its verdict, and the malformed lines of the
// one used. The search, which the loader and log-tool --check share, is
// LoadSettingsFile (log/settings_file.h); this header holds only its
// result, without the reader.
#pragma once

#include <string>
#include <vector>

#include "log/ini_malformed.h"

enum class IniVerdict {
  kUsed,        // read: its settings are in force
  kMissing,     // nothing at the name, or a directory on its path is missing
  kUnreadable,  // could not be opened or read: reason is the C library's text
  kPassedOver,  // may not steer the process: reason says why
  kNotRead,     // not looked at: the search ended at an earlier one
};

// "used", "missing", "unreadable", "passed over" or "not read".
const char* IniVerdictName(IniVerdict verdict);

struct IniCandidate {
  std::string path;  // as searched: "./log.ini"
  IniVerdict verdict = IniVerdict::kNotRead;
  std::string reason;  // for kUnreadable and kPassedOver, else empty
};

// What a search came to as a whole.
enum class SettingsLoad {
  kLoaded,  // the reader holds the first candidate that may be read
  kNone,    // no candidate may be read: every one is absent or passed over
  kFailed,  // a candidate could not be told: the reader holds nothing to use
};

struct SettingsSearch {
  SettingsLoad outcome = SettingsLoad::kNone;
  std::vector<IniCandidate> candidates;     // every one, in search order
  std::vector<IniMalformedLine> malformed;  // of the one used

  // The candidate used, or null when none loaded.
  const IniCandidate* Used() const;
};

// One setting as a load read it from the file used.
struct SettingRead {
  const char* key = "";     // as in log.ini: "LogFileSize"
  std::string value;        // in force, as text: "true", "20", the path
  bool inFile = false;      // the file used gives the key in its section
  bool understood = false;  // and its value was read; otherwise the default stands
  std::string fileValue;    // the file's value, when inFile
};
