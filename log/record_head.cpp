#include "log/record_head.h"

#include <cstring>
#include <string_view>

namespace {

// The literal parts of the head, "%s [%05d] [%5s] [%-25s(%3d)]\t", and the
// widths of its padded fields; the head's length is counted from the same
// constants that write it.
constexpr std::string_view kAfterTimestamp = " [";
constexpr std::string_view kBetweenFields = "] [";
constexpr std::string_view kBeforeLineNo = "(";
constexpr std::string_view kAfterLineNo = ")]\t";
constexpr size_t kPidWidth = 5;
constexpr size_t kLevelWidth = 5;
constexpr size_t kBaseNameWidth = 25;
constexpr size_t kLineNoWidth = 3;

// Decimal digits of the magnitude of value.
size_t DigitCount(unsigned long long magnitude) {
  size_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits;
}

unsigned long long Magnitude(int value) {
  return value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                   : static_cast<unsigned long long>(value);
}

// Length of value printed with %<width>d or %0<width>d.
size_t NumberLength(int value, size_t width) {
  const size_t length = DigitCount(Magnitude(value)) + (value < 0 ? 1 : 0);
  return length < width ? width : length;
}

char* AppendText(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

char* AppendText(char* out, std::string_view text) {
  return AppendText(out, text.data(), text.size());
}

char* AppendBlanks(char* out, size_t count) {
  std::memset(out, ' ', count);
  return out + count;
}

// %<width>d, or %0<width>d when zeroPadded: the sign goes before the zeros
// and after the blanks.
char* AppendNumber(char* out, int value, size_t width, bool zeroPadded) {
  const size_t length = NumberLength(value, width);
  const size_t digits = DigitCount(Magnitude(value));
  char* const end = out + length;
  std::memset(out, zeroPadded ? '0' : ' ', length);
  unsigned long long magnitude = Magnitude(value);
  for (char* digit = end; digit != end - digits; magnitude /= 10) {
    *--digit = static_cast<char>('0' + magnitude % 10);
  }
  if (value < 0) {
    *(zeroPadded ? out : end - digits - 1) = '-';
  }
  return end;
}

// Blanks that pad text of this length to width; printf never cuts it.
size_t Padding(size_t length, size_t width) {
  return length < width ? width - length : 0;
}

}  // namespace

size_t FormatRecordHead(char* out, size_t capacity, const char* timestamp, int pid,
                        const char* levelName, const char* baseName, int lineNo) {
  const size_t timestampLength = std::strlen(timestamp);
  const size_t levelLength = std::strlen(levelName);
  const size_t baseLength = std::strlen(baseName);
  const size_t levelPadding = Padding(levelLength, kLevelWidth);
  const size_t basePadding = Padding(baseLength, kBaseNameWidth);
  const size_t needed = timestampLength + kAfterTimestamp.size() + NumberLength(pid, kPidWidth) +
                        kBetweenFields.size() + levelPadding + levelLength +
                        kBetweenFields.size() + baseLength + basePadding + kBeforeLineNo.size() +
                        NumberLength(lineNo, kLineNoWidth) + kAfterLineNo.size();
  if (needed > capacity) {
    return needed;
  }
  out = AppendText(out, timestamp, timestampLength);
  out = AppendText(out, kAfterTimestamp);
  out = AppendNumber(out, pid, kPidWidth, true);
  out = AppendText(out, kBetweenFields);
  out = AppendBlanks(out, levelPadding);
  out = AppendText(out, levelName, levelLength);
  out = AppendText(out, kBetweenFields);
  out = AppendText(out, baseName, baseLength);
  out = AppendBlanks(out, basePadding);
  out = AppendText(out, kBeforeLineNo);
  out = AppendNumber(out, lineNo, kLineNoWidth, false);
  AppendText(out, kAfterLineNo);
  return needed;
}
