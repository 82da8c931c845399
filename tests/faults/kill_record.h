// Record texts of the kill test: each names itself and says how long it
// is, so that the count of every record and the wholeness of its text can
// be checked from the log files alone.
#pragma once

#include <string>

namespace faults {

// Longest text a record keeps whole.
inline constexpr size_t kLongestText = 49150;

// The text of record name: "<name>/<length> " and filler up to that
// length. draw picks the length: one record in four is as long as a record
// can be, the others up to 3,000 characters.
//   ("w3.17", 5)  => "w3.17/20 " + 11 filler characters (20 in all)
std::string KillRecordText(const std::string& name, unsigned draw);

// Stores the name of a text that KillRecordText made and that is whole;
// false for any other text.
bool KillRecordName(const std::string& text, std::string* name);

}  // namespace faults
