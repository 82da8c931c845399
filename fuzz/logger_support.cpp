#include "fuzz/logger_support.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tests/support/record_line.h"

namespace fuzz_support {

bool IsRecordLine(const std::string& text, Sink sink, const char* levelName,
                  const std::string& sourceFile, int lineNo, const std::string& message) {
  const size_t slash = sourceFile.rfind('/');
  const std::string baseName =
      slash == std::string::npos ? sourceFile : sourceFile.substr(slash + 1);
  const char* const format =
      sink == Sink::kLogFile ? "[%5s] [%-25s(%3d)]\t" : "[%5s] [%-25s(%03d)]\t";
  std::vector<char> head(baseName.size() + 64);
  std::snprintf(head.data(), head.size(), format, levelName, baseName.c_str(), lineNo);
  // What follows the pid is compared whole: a base name may hold blanks or
  // ")]\t" that no parser can tell from the head's own.
  const std::string tail = head.data() + message + "\n";
  if (text.size() < tail.size() ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  // The time stamp and pid before it are checked by the shared parser, on
  // a plain rest of the line.
  const std::string stampAndPid = text.substr(0, text.size() - tail.size());
  const auto record =
      test_support::ParseRecordLine(stampAndPid + "[ INFO] [a.c                      (  1)]\t");
  return record && record->pid == getpid();
}

}  // namespace fuzz_support
