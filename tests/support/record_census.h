// Counts the records of a log file set, to check that every record is
// there exactly once and that no line is torn or glued to another. The
// record-line reader it builds on is tests/support/test_support.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_support {

struct RecordCensus {
  std::map<std::string, int> counts;  // record text (or its key) => occurrences
  int torn = 0;  // lines that are not one whole record, and unterminated ends of files
  int Count(const std::string& text) const;
};

// Reads the files (a missing one counts as empty) and counts their records.
RecordCensus TakeRecordCensus(const std::vector<std::string>& paths);

// Counts the records by the key that keyOf stores for each text, holding
// one file at a time: for file sets too large to keep every text. A text
// for which keyOf returns false counts as torn (a record whose text was cut).
RecordCensus TakeRecordCensus(
    const std::vector<std::string>& paths,
    const std::function<bool(const std::string& text, std::string* key)>& keyOf);

}  // namespace test_support
