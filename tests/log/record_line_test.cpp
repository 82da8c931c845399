// The log-file line finished in the thread's line buffer: the same bytes as
// printf makes of the log-file format, for heads that fit the room in front
// of the message and heads that do not, with the message left in place for
// the system log, which reads it after the log file.
#include "log/record_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"

namespace {

constexpr const char* kStamp = "2026/03/05 14:07:09 +0100";

std::string Printf(int level, const std::string& source, int lineNo, const std::string& text) {
  const char* format = "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n";
  const int pid = static_cast<int>(getpid());
  const char* base = CCLog::GetBaseName(source.c_str());
  const int length = std::snprintf(nullptr, 0, format, kStamp, pid, CCLog::GetLevelName(level),
                                   base, lineNo, text.c_str());
  std::string line(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(line.data(), line.size(), format, kStamp, pid, CCLog::GetLevelName(level), base,
                lineNo, text.c_str());
  line.pop_back();
  return line;
}

// Base names from well inside to well beyond the room for the head, whose
// edge lies near 200 characters, by messages short and longest.
TEST(RecordLine, FinishedLineIsThePrintfLineAndLeavesTheMessage) {
  std::vector<size_t> baseLengths = {0, 8, 5000};
  for (size_t length = 180; length <= 230; ++length) {
    baseLengths.push_back(length);
  }
  for (const std::string& text : {std::string("disk low"), std::string(49150, 'm')}) {
    for (const size_t baseLength : baseLengths) {
      const std::string source = "src/" + std::string(baseLength, 'b');
      char timestamp[kRecordTimeStampSize];
      std::strcpy(timestamp, kStamp);
      char* const message = RecordLine::ForThisThread().Begin(timestamp, 2, source.c_str(), 42,
                                                              kRecordMessageLimit);
      std::memcpy(message, text.c_str(), text.size() + 1);
      {
        const FinishedLine line(timestamp, 2, source.c_str(), 42, message);
        ASSERT_EQ(std::string(line.Data(), line.Size()), Printf(2, source, 42, text))
            << "base name of " << baseLength;
      }
      ASSERT_EQ(message, text) << "base name of " << baseLength;
    }
  }
}

// A record given to the sinks directly, not through WriteLog, and one whose
// values differ from the line begun last, get lines of their own values.
TEST(RecordLine, LineOfOtherValuesIsBuiltFromThem) {
  char timestamp[kRecordTimeStampSize];
  std::strcpy(timestamp, kStamp);
  const std::string source = "dir/f.c";
  {
    const FinishedLine line(timestamp, 99, source.c_str(), -5, "handed over");
    EXPECT_EQ(std::string(line.Data(), line.Size()), Printf(99, source, -5, "handed over"));
  }
  char* const message =
      RecordLine::ForThisThread().Begin(timestamp, 1, source.c_str(), 7, kRecordMessageLimit);
  std::strcpy(message, "begun");
  {
    const FinishedLine line(timestamp, 1, source.c_str(), 8, message);
    EXPECT_EQ(std::string(line.Data(), line.Size()), Printf(1, source, 8, "begun"));
  }
  EXPECT_STREQ(message, "begun");
}

}  // namespace
