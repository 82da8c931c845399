#include "log/record_head.h"

#include <cstring>

namespace {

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
  const size_t levelPadding = Padding(levelLength, 5);
  const size_t basePadding = Padding(baseLength, 25);
  const size_t needed = timestampLength + 2 + NumberLength(pid, 5) + 3 + levelPadding +
                        levelLength + 3 + baseLength + basePadding + 1 +
                        NumberLength(lineNo, 3) + 3;
  if (needed > capacity) {
    return needed;
  }
  out = AppendText(out, timestamp, timestampLength);
  out = AppendText(out, " [", 2);
  out = AppendNumber(out, pid, 5, true);
  out = AppendText(out, "] [", 3);
  out = AppendBlanks(out, levelPadding);
  out = AppendText(out, levelName, levelLength);
  out = AppendText(out, "] [", 3);
  out = AppendText(out, baseName, baseLength);
  out = AppendBlanks(out, basePadding);
  out = AppendText(out, "(", 1);
  out = AppendNumber(out, lineNo, 3, false);
  AppendText(out, ")]\t", 3);
  return needed;
}
