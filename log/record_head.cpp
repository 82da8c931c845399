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

// %<width>s (right-aligned) or %-<width>s (left-aligned): never cut.
char* AppendPadded(char* out, const char* text, size_t width, bool leftAligned) {
  const size_t length = std::strlen(text);
  const size_t padding = length < width ? width - length : 0;
  if (!leftAligned) {
    out = static_cast<char*>(std::memset(out, ' ', padding)) + padding;
  }
  out = AppendText(out, text, length);
  if (leftAligned) {
    out = static_cast<char*>(std::memset(out, ' ', padding)) + padding;
  }
  return out;
}

// %<width>d, or %0<width>d when zeroPadded: the sign goes before the zeros
// and after the blanks.
char* AppendNumber(char* out, int value, size_t width, bool zeroPadded) {
  const size_t length = NumberLength(value, width);
  const size_t digits = DigitCount(Magnitude(value));
  const size_t sign = value < 0 ? 1 : 0;
  char* const end = out + length;
  std::memset(out, zeroPadded ? '0' : ' ', length);
  unsigned long long magnitude = Magnitude(value);
  for (char* digit = end; digit != end - digits; magnitude /= 10) {
    *--digit = static_cast<char>('0' + magnitude % 10);
  }
  if (sign != 0) {
    *(zeroPadded ? out : end - digits - 1) = '-';
  }
  return end;
}

}  // namespace

size_t FormatRecordHead(char* out, size_t capacity, const char* timestamp, int pid,
                        const char* levelName, const char* baseName, int lineNo) {
  const auto padded = [](const char* text, size_t width) {
    const size_t length = std::strlen(text);
    return length < width ? width : length;
  };
  const size_t needed = std::strlen(timestamp) + 2 + NumberLength(pid, 5) + 3 +
                        padded(levelName, 5) + 3 + padded(baseName, 25) + 1 +
                        NumberLength(lineNo, 3) + 3;
  if (needed > capacity) {
    return needed;
  }
  out = AppendText(out, timestamp, std::strlen(timestamp));
  out = AppendText(out, " [", 2);
  out = AppendNumber(out, pid, 5, true);
  out = AppendText(out, "] [", 3);
  out = AppendPadded(out, levelName, 5, false);
  out = AppendText(out, "] [", 3);
  out = AppendPadded(out, baseName, 25, true);
  out = AppendText(out, "(", 1);
  out = AppendNumber(out, lineNo, 3, false);
  AppendText(out, ")]\t", 3);
  return needed;
}
