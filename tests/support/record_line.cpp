#include "tests/support/record_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace test_support {

namespace {

constexpr char kStampShape[] = "0000/00/00 00:00:00 +0000";
constexpr size_t kStampLength = sizeof kStampShape - 1;
constexpr size_t kLevelWidth = 5;
constexpr size_t kSourceWidth = 25;

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool MatchesStampShape(const std::string& line) {
  if (line.size() < kStampLength) {
    return false;
  }
  for (size_t i = 0; i < kStampLength; ++i) {
    const char c = line[i];
    const char shape = kStampShape[i];
    const bool matches = shape == '0'   ? IsDigit(c)
                         : shape == '+' ? (c == '+' || c == '-')
                                        : c == shape;
    if (!matches) {
      return false;
    }
  }
  return true;
}

// Moves pos past literal when line holds it there.
bool Expect(const std::string& line, size_t& pos, const char* literal) {
  const std::string expected = literal;
  if (line.compare(pos, expected.size(), expected) != 0) {
    return false;
  }
  pos += expected.size();
  return true;
}

// A line-number field as "%3d" or "%03d" prints value, and nothing else.
bool ParseLineField(const std::string& field, int& value) {
  const size_t start = field.find_first_not_of(' ');
  if (start == std::string::npos || field.size() > 12) {
    return false;
  }
  const std::string number = field.substr(start);
  const size_t digitsFrom = number[0] == '-' ? 1 : 0;
  if (digitsFrom == number.size()) {
    return false;
  }
  for (size_t i = digitsFrom; i < number.size(); ++i) {
    if (!IsDigit(number[i])) {
      return false;
    }
  }
  const long parsed = std::strtol(number.c_str(), nullptr, 10);
  if (parsed < -2147483648L || parsed > 2147483647L) {
    return false;
  }
  value = static_cast<int>(parsed);
  char blanks[16];
  char zeros[16];
  std::snprintf(blanks, sizeof blanks, "%3d", value);
  std::snprintf(zeros, sizeof zeros, "%03d", value);
  return field == blanks || field == zeros;
}

}  // namespace

std::optional<RecordLine> ParseRecordLine(const std::string& line) {
  if (!MatchesStampShape(line)) {
    return std::nullopt;
  }
  RecordLine record;
  record.timeStamp = line.substr(0, kStampLength);
  size_t pos = kStampLength;

  if (!Expect(line, pos, " [")) {
    return std::nullopt;
  }
  const size_t pidStart = pos;
  while (pos < line.size() && IsDigit(line[pos]) && pos - pidStart < 12) {
    ++pos;
  }
  const std::string pid = line.substr(pidStart, pos - pidStart);
  // %05d: five digits with leading zeros, or more without any.
  if (pid.size() < 5 || (pid.size() > 5 && pid[0] == '0') || !Expect(line, pos, "] ")) {
    return std::nullopt;
  }
  record.pid = std::strtol(pid.c_str(), nullptr, 10);

  const size_t levelStart = pos;
  if (!Expect(line, pos, "[")) {
    return std::nullopt;
  }
  const size_t levelEnd = line.find(']', pos);
  if (levelEnd == std::string::npos) {
    return std::nullopt;
  }
  const std::string level = line.substr(pos, levelEnd - pos);
  const size_t levelName = level.find_first_not_of(' ');
  // %5s: blanks pad a shorter name to five columns; a longer one stands alone.
  if (levelName == std::string::npos || level.size() < kLevelWidth || level.back() == ' ' ||
      (level.size() > kLevelWidth && levelName != 0)) {
    return std::nullopt;
  }
  record.level = level.substr(levelName);
  pos = levelEnd;
  if (!Expect(line, pos, "] [")) {
    return std::nullopt;
  }

  const size_t headEnd = line.find(")]\t", pos);
  const size_t open = headEnd == std::string::npos ? headEnd : line.rfind('(', headEnd);
  if (headEnd == std::string::npos || open == std::string::npos || open < pos) {
    return std::nullopt;
  }
  const std::string source = line.substr(pos, open - pos);
  // %-25s: blanks pad a shorter name to 25 columns. A base name holds no
  // '/': where one shows, a head cut short has a record glued behind it.
  if (source.size() < kSourceWidth || source.find('/') != std::string::npos) {
    return std::nullopt;
  }
  record.source = source.size() == kSourceWidth ? source.substr(0, source.find_last_not_of(' ') + 1)
                                                : source;
  record.lineField = line.substr(open + 1, headEnd - open - 1);
  if (!ParseLineField(record.lineField, record.lineNo)) {
    return std::nullopt;
  }
  record.afterPid = line.substr(levelStart);
  record.text = line.substr(headEnd + 3);
  return record;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RecordTexts(const std::string& content) {
  std::vector<std::string> texts;
  for (const std::string& line : SplitLines(content)) {
    const auto record = ParseRecordLine(line);
    texts.push_back(record ? record->text : "<torn: " + line.substr(0, 60) + ">");
  }
  if (!content.empty() && content.back() != '\n') {
    texts.push_back("<no final newline>");
  }
  return texts;
}

bool IsCutShortThenGlued(const std::string& text, const std::string& cutShort,
                         const std::string& glued) {
  for (size_t cut = 1; cut < cutShort.size() && cut < text.size(); ++cut) {
    if (text[cut - 1] != cutShort[cut - 1]) {
      return false;
    }
    const auto record = ParseRecordLine(text.substr(cut));
    if (record && record->text == glued) {
      return true;
    }
  }
  return false;
}

}  // namespace test_support
