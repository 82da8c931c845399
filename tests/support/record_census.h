// Counts the records of a log file set, to check that every record is
// there exactly once and that no line is torn or glued to another. The
// record-line reader it builds on is tests/support/test_support.h.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test_support {

struct RecordCensus {
  std::map<std::string, int> counts;  // record text => occurrences
  int torn = 0;  // lines that are not one whole record, and unterminated ends of files
  int Count(const std::string& text) const;
};

// Reads the files (a missing one counts as empty) and counts their records.
RecordCensus TakeRecordCensus(const std::vector<std::string>& paths);

}  // namespace test_support
