// A log file set for the fault tests: the live file app.log and its rotated
// files app_<n>.log in one directory, with the records seeded into them.
// Counting the records is tests/support/record_census.h.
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

}  // namespace faults
