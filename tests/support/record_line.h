// Reading what the logger printed: one record line split into its fields,
// and a whole file or capture cut into lines and record texts. Checking that
// every record arrived once is tests/support/record_census.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The fields of one record line, as the log file prints it
//   "%s [%05d] [%5s] [%-25s(%3d)]\t%s"
// and standard output prints it (the line number as "%03d").
struct RecordLine {
  std::string timeStamp;  // "2026/03/05 14:07:09 +0100"
  long pid = 0;
  std::string level;      // "WARN", "UNKNOWN": the name without its padding
  std::string source;     // "main.cpp": the base name without its padding
  int lineNo = 0;
  std::string lineField;  // as printed: " 42" in the log file, "042" on standard output
  std::string afterPid;   // from the level on: "[ WARN] [main.cpp" + 17 blanks + "( 42)]\tdisk low"
  std::string text;       // everything after the TAB
};

// Splits line (without its final newline) into its fields, or returns
// nothing when it is not one record line: a time stamp of the shape
// "0000/00/00 00:00:00 +0000", a process id of at least five digits, a
// level name padded to five columns, a base name (no '/') padded to 25
// columns and a line number padded to three columns with blanks or zeros,
// exactly as the sinks pad them. The first ")]\t" ends the head; the text
// may hold anything, newlines included. Blanks that a base name of up to
// 25 characters ends in look like its padding and are dropped with it;
// compare afterPid where they matter.
//   "2026/03/05 14:07:09 +0100 [04211] [ WARN] [main.cpp" + 17 blanks + "( 42)]\tdisk low"
//     => {pid 4211, level "WARN", source "main.cpp", lineNo 42, text "disk low"}
std::optional<RecordLine> ParseRecordLine(const std::string& line);

// Splits text at '\n'; a final newline starts no further element.
std::vector<std::string> SplitLines(const std::string& text);

// The record texts of a log file or of standard output, in order. A line
// that is not one whole record (a fragment, or a record glued to one)
// shows as "<torn: ...>"; content without a final newline ends in
// "<no final newline>".
std::vector<std::string> RecordTexts(const std::string& content);

// Whether text, the text of one record line, is a proper start of the
// record text cutShort (a write that a full device cut short) with the
// whole record line of the text glued right behind it: the line that a
// record written behind a fragment leaves, before it is written again.
//   ("before 4...", "after 0") => true for "before 4.." + a record line of "after 0"
bool IsCutShortThenGlued(const std::string& text, const std::string& cutShort,
                         const std::string& glued);

// Regular expression matching the log-file and standard-output time stamp.
inline constexpr const char* kTimeStampPattern =
    R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4})";

}  // namespace test_support
