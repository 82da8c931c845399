// The malformed lines of a log.ini, each row checked twice: against what
// FindMalformedLines names, and against what the reader itself then makes
// of LogEnable=1 further down, so that the effect stated is the reader's.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/ini_malformed.h"
#include "log/settings_file.h"

namespace {

struct Row {
  const char* name;
  std::string content;
  std::vector<std::string> found;  // "N: problem"
  bool logEnableRead;              // the reader finds LogEnable=1 in the section
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// The whole literal, NUL bytes included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

constexpr const char* kSectionWithout = "section line without ']'";

const Row kRows[] = {
    {"WellFormed", "; c\n[QVCOMMONLOGGING]\n# c\n\n  LogEnable = 1  \n[Other] x\n", {}, true},
    {"SectionLineWithoutBracket", "[QVCOMMONLOGGING]\n[BROKEN\nLogEnable=1\n",
     {std::string("2: ") + kSectionWithout}, false},
    {"BrokenSectionFirst", "[QVCOMMONLOGGING\nLogEnable=1\n",
     {std::string("1: ") + kSectionWithout}, false},
    {"BrokenSectionUntilTheNextSectionLine",
     "[QVCOMMONLOGGING]\n[BROKEN\nLogFilePath=x\n[QVCOMMONLOGGING]\nLogEnable=1\n",
     {std::string("2: ") + kSectionWithout}, true},
    {"NulByte", Bytes("[QVCOMMONLOGGING]\nLogFilePath=a\0b\nLogEnable=1\n"),
     {"2: NUL byte"}, false},
    {"NulByteInABrokenSectionLine", Bytes("[QVCOMM\0ONLOGGING]\nLogEnable=1\n"),
     {std::string("1: ") + kSectionWithout, "1: NUL byte"}, false},
    {"NoEquals", "[QVCOMMONLOGGING]\nLogEnable 1\nLogEnable=1\n", {"2: no '='"}, true},
    {"NoNameBeforeEquals", "[QVCOMMONLOGGING]\n  = 1\nLogEnable=1\n",
     {"2: no name before '='"}, true},
    {"CarriageReturnLineFeeds", "[QVCOMMONLOGGING]\r\nfoo\r\nLogEnable=1\r\n", {"2: no '='"},
     true},
    // The reader ends a line at a lone '\r' too; the number counts '\n'.
    {"LoneCarriageReturns", "[QVCOMMONLOGGING]\rLogEnable=1\rfoo\n", {"1: no '='"}, true},
    {"ByteOrderMarkIsSkipped", "\xEF\xBB\xBF[QVCOMMONLOGGING]\nLogEnable=1\n", {}, true},
    {"Several", "[QVCOMMONLOGGING]\nfoo\n=1\n[BROKEN\nLogEnable=1\n",
     {"2: no '='", "3: no name before '='", std::string("4: ") + kSectionWithout}, false},
};

class MalformedLines : public ::testing::TestWithParam<Row> {};

TEST_P(MalformedLines, AreNamedAsTheReaderTreatsThem) {
  const Row& row = GetParam();
  std::vector<std::string> found;
  for (const IniMalformedLine& line : FindMalformedLines(row.content)) {
    EXPECT_FALSE(line.effect.empty()) << line.problem;
    found.push_back(std::to_string(line.number) + ": " + line.problem);
  }
  EXPECT_EQ(found, row.found);

  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  ASSERT_GE(ini.LoadData(row.content.data(), row.content.size()), 0);
  EXPECT_EQ(ini.GetBoolValue("QVCOMMONLOGGING", "LogEnable", false), row.logEnableRead);
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedLines, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
