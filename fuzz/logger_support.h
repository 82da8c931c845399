// The record line that the logger fuzz targets expect a record to give.
// Scratch directories, file reads and writes and the capture of standard
// output come from the shared support library, tests/support/test_support.h;
// the check macro is fuzz/fuzz_check.h.
#pragma once

#include <string>

namespace fuzz_support {

// Where a record line goes; the line number is printed as "%3d" in the log
// file and as "%03d" on standard output.
enum class Sink { kLogFile, kStdout };

// Whether text is exactly one record line of this process, as the sink
// prints it, with its newline: the record's level name, the base name of
// sourceFile, the line number and the message.
bool IsRecordLine(const std::string& text, Sink sink, const char* levelName,
                  const std::string& sourceFile, int lineNo, const std::string& message);

}  // namespace fuzz_support
