// A log file set for the fault tests: the live file app.log and its rotated
// files app_<n>.log in one directory, the records seeded into them, and how
// often each record text is found there. Record lines are read by
// tests/support/record_line.h.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace faults {

// A whole log-file line holding text, stamped as log-tool stamps it.
std::string RecordLine(const std::string& text);

// Paths of app.log and app_1.log to app_<highest>.log in directory.
std::vector<std::string> FileSetPaths(const std::string& directory, int highest);

// Whether name is app.log or app_<n>.log.
bool IsFileSetName(const std::string& name);

// Name => content of every regular file in directory whose name is not one
// of the file set's, for checking that nothing outside the set changes.
std::map<std::string, std::string> FilesOutsideSet(const std::string& directory);

// A file set in the middle of its life, in directory: app.log holds records
// of together more than 1 MiB (full under LogFileSize 1), app_1.log and
// app_3.log hold a few each and app_2.log is missing, a gap in the chain.
struct SeededFileSet {
  std::vector<std::string> live;     // record texts in app.log
  std::vector<std::string> rotated;  // record texts in app_1.log and app_3.log
};
SeededFileSet SeedFileSet(const std::string& directory);

// How often each record text occurs in a set of files. The census of
// tests/support/record_census.h counts self-describing texts by stream;
// this counts any texts, for checks about single records.
struct TextCounts {
  std::map<std::string, int> counts;  // record text => occurrences
  int torn = 0;  // lines that are not one whole record, unterminated ends of files
  int Count(const std::string& text) const;
};
// Reads the files (a missing one counts as empty) and counts their records.
TextCounts CountRecordTexts(const std::vector<std::string>& paths);

}  // namespace faults
