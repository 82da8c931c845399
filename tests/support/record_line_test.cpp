// ParseRecordLine against lines the sinks print and lines they must not.
#include "tests/support/record_line.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using test_support::ParseRecordLine;
using test_support::RecordLine;

constexpr const char* kStamp = "2026/03/05 14:07:09 +0100";

struct ParseCase {
  const char* name;
  std::string line;
  std::optional<RecordLine> fields;  // nullopt: not a record line
};

void PrintTo(const ParseCase& row, std::ostream* out) { *out << row.name; }

std::string Line(const std::string& afterStamp) { return kStamp + afterStamp; }

RecordLine Fields(long pid, const char* level, const char* source, int lineNo,
                  const char* lineField, const std::string& afterPid, const char* text) {
  return RecordLine{kStamp, pid, level, source, lineNo, lineField, afterPid, text};
}

const std::string kWarnFile = "[ WARN] [main.cpp                 ( 42)]\tdisk low";
const std::string kWarnOut = "[ WARN] [main.cpp                 (042)]\tdisk low";
const std::string kLongSource = "a_source_file_name_longer_than_25.cpp";

class ParseRecordLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRecordLineTest, GivesTheFieldsOrNothing) {
  const ParseCase& row = GetParam();
  const auto parsed = ParseRecordLine(row.line);
  ASSERT_EQ(parsed.has_value(), row.fields.has_value());
  if (!parsed) {
    return;
  }
  const RecordLine& expected = *row.fields;
  EXPECT_EQ(parsed->timeStamp, expected.timeStamp);
  EXPECT_EQ(parsed->pid, expected.pid);
  EXPECT_EQ(parsed->level, expected.level);
  EXPECT_EQ(parsed->source, expected.source);
  EXPECT_EQ(parsed->lineNo, expected.lineNo);
  EXPECT_EQ(parsed->lineField, expected.lineField);
  EXPECT_EQ(parsed->afterPid, expected.afterPid);
  EXPECT_EQ(parsed->text, expected.text);
}

const ParseCase kCases[] = {
    {"LogFileLine", Line(" [04211] " + kWarnFile),
     Fields(4211, "WARN", "main.cpp", 42, " 42", kWarnFile, "disk low")},
    {"StandardOutputLine", Line(" [04211] " + kWarnOut),
     Fields(4211, "WARN", "main.cpp", 42, "042", kWarnOut, "disk low")},
    {"SixDigitPidAndNegativeOffset",
     "2026/03/05 14:07:09 -0230 [123456] [ INFO] [a.c                      (  7)]\tt",
     RecordLine{"2026/03/05 14:07:09 -0230", 123456, "INFO", "a.c", 7, "  7",
                "[ INFO] [a.c                      (  7)]\tt", "t"}},
    {"UnknownLevelIsNotPadded", Line(" [00042] [UNKNOWN] [x.c                      (1234)]\t"),
     Fields(42, "UNKNOWN", "x.c", 1234, "1234",
            "[UNKNOWN] [x.c                      (1234)]\t", "")},
    {"NegativeLineNumbers", Line(" [04211] [ INFO] [b.c                      (-05)]\tt"),
     Fields(4211, "INFO", "b.c", -5, "-05", "[ INFO] [b.c                      (-05)]\tt", "t")},
    {"EmptyBaseName", Line(" [04211] [FATAL] [                         (  7)]\t"),
     Fields(4211, "FATAL", "", 7, "  7", "[FATAL] [                         (  7)]\t", "")},
    {"LongBaseNameIsNotPadded", Line(" [04211] [DEBUG] [" + kLongSource + "(  1)]\tx"),
     Fields(4211, "DEBUG", kLongSource.c_str(), 1, "  1",
            "[DEBUG] [" + kLongSource + "(  1)]\tx", "x")},
    {"ParenthesisInTheBaseName", Line(" [04211] [ INFO] [f(1).c                   (  1)]\tt"),
     Fields(4211, "INFO", "f(1).c", 1, "  1", "[ INFO] [f(1).c                   (  1)]\tt", "t")},
    {"TextKeepsHeadsAndNewlines", Line(" [04211] [ INFO] [a.c                      (  1)]\tx)]\ty\nz"),
     Fields(4211, "INFO", "a.c", 1, "  1",
            "[ INFO] [a.c                      (  1)]\tx)]\ty\nz", "x)]\ty\nz")},
    {"Empty", "", std::nullopt},
    {"TextAlone", "disk low", std::nullopt},
    {"StampWithoutOffset", "2026/03/05 14:07:09 [04211] " + kWarnFile, std::nullopt},
    {"StampWithLetters", "2026/03/O5 14:07:09 +0100 [04211] " + kWarnFile, std::nullopt},
    {"PidNotPadded", Line(" [4211] " + kWarnFile), std::nullopt},
    {"PidPaddedTooFar", Line(" [004211] " + kWarnFile), std::nullopt},
    {"LevelNotPadded", Line(" [04211] [WARN] [main.cpp                 ( 42)]\tt"), std::nullopt},
    {"LevelPaddedOnTheRight", Line(" [04211] [WARN ] [main.cpp                 ( 42)]\tt"),
     std::nullopt},
    {"BaseNameShortOfItsPadding", Line(" [04211] [ WARN] [main.cpp                ( 42)]\tt"),
     std::nullopt},
    {"LineNumberNotPadded", Line(" [04211] [ WARN] [main.cpp                 (42)]\tt"),
     std::nullopt},
    {"LineNumberPaddedTwoWays", Line(" [04211] [ WARN] [main.cpp                 ( 042)]\tt"),
     std::nullopt},
    {"LineNumberWithLetters", Line(" [04211] [ WARN] [main.cpp                 (4x2)]\tt"),
     std::nullopt},
    {"NoTabAfterTheHead", Line(" [04211] [ WARN] [main.cpp                 ( 42)] t"),
     std::nullopt},
    {"HeadCutShort", Line(" [04211] [ WARN] [main.cpp"), std::nullopt},
    // A writer killed after the head's "[" leaves it; a record glued behind
    // must not pass for a base name.
    {"HeadCutShortThenGlued", Line(" [04210] [ WARN] [") + Line(" [04211] " + kWarnFile),
     std::nullopt},
    {"TwoRecordsGluedKeepTheSecondAsText",
     Line(" [04211] [ INFO] [a.c                      (  1)]\tx") + Line(" [04211] " + kWarnFile),
     Fields(4211, "INFO", "a.c", 1, "  1",
            "[ INFO] [a.c                      (  1)]\tx" + Line(" [04211] " + kWarnFile),
            ("x" + Line(" [04211] " + kWarnFile)).c_str())},
};

INSTANTIATE_TEST_SUITE_P(Lines, ParseRecordLineTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordTexts, MarksTornLinesAndAMissingFinalNewline) {
  const std::string record = Line(" [04211] " + kWarnFile);
  const std::vector<std::string> expected{"disk low", "<torn: fragment>", "disk low",
                                          "<no final newline>"};
  EXPECT_EQ(test_support::RecordTexts(record + "\nfragment\n" + record), expected);
  EXPECT_EQ(test_support::RecordTexts(""), std::vector<std::string>{});
}

}  // namespace
