// The hand-made line head must match what printf makes of the log-file
// format for every kind of field.
#include "log/record_head.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

struct HeadFields {
  const char* timestamp;
  int pid;
  const char* level;
  const char* base;
  int line;
};

std::string Printf(const HeadFields& f) {
  char expected[512];
  snprintf(expected, sizeof expected, "%s [%05d] [%5s] [%-25s(%3d)]\t", f.timestamp, f.pid,
           f.level, f.base, f.line);
  return expected;
}

TEST(RecordHead, MatchesPrintfForEveryKindOfField) {
  const std::string longBase(40, 'b');
  const HeadFields rows[] = {
      {"2024/03/05 14:07:09 +0100", 4211, "WARN", "main.cpp", 42},
      {"", 123, "FATAL", "a.c", 7},
      {"t", 123456, "UNKNOWN", "", -5},
      {"t", 0, "", "exactly_twenty_five_chars", 1234},
      {"t", 99999, "INFO", longBase.c_str(), 0},
      {"t", INT_MAX, "DEBUG", "x", INT_MIN},
      {"t", -42, "ERROR", "x", INT_MAX},
      {"t", 1, "E", "x", -99},
      {"t", 1, "E", "x", 999},
  };
  for (const HeadFields& f : rows) {
    const std::string expected = Printf(f);
    char head[512];
    const size_t length = FormatRecordHead(head, sizeof head, f.timestamp, f.pid, f.level, f.base,
                                           f.line);
    EXPECT_EQ(std::string(head, length), expected) << "pid " << f.pid << " line " << f.line;
  }
}

TEST(RecordHead, TooSmallABufferIsLeftAloneAndTheNeededSizeReturned) {
  const HeadFields f{"2024/03/05 14:07:09 +0100", 4211, "WARN", "main.cpp", 42};
  const size_t needed = Printf(f).size();
  char head[512];
  std::fill(std::begin(head), std::end(head), '#');
  EXPECT_EQ(FormatRecordHead(head, needed - 1, f.timestamp, f.pid, f.level, f.base, f.line),
            needed);
  EXPECT_EQ(head[0], '#');
  EXPECT_EQ(FormatRecordHead(head, needed, f.timestamp, f.pid, f.level, f.base, f.line), needed);
  EXPECT_EQ(std::string(head, needed), Printf(f));
  EXPECT_EQ(head[needed], '#');  // unterminated, nothing written past the head
}

}  // namespace
