#include "common/safe_string.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The single exit for a destination too small: the append functions and
// SafeMemCopy leave the destination alone.
[[noreturn]] void ThrowBufferTooSmall() {
  errno = ERANGE;
  throw std::overflow_error("Buffer is too small");
}

// The exit for copy and format functions: the destination is left holding
// the empty string. A size of 0 has no element to empty and is left alone.
template <typename CharT>
[[noreturn]] void ThrowEmptied(CharT* dest, size_t size) {
  errno = ERANGE;
  if (size > 0) {
    dest[0] = CharT();
  }
  throw std::overflow_error("Buffer is too small");
}

size_t BoundedLength(const char* text, size_t limit) { return strnlen(text, limit); }
size_t BoundedLength(const wchar_t* text, size_t limit) { return wcsnlen(text, limit); }
void BoundedCopy(char* dest, const char* src, size_t count) { strncpy(dest, src, count); }
void BoundedCopy(wchar_t* dest, const wchar_t* src, size_t count) { wcsncpy(dest, src, count); }

// SafeCopy and SafeCopyWide: one measurement bounded by the buffer, then a
// zero-filling copy of size - 1 elements and the final terminator.
template <typename CharT>
int CopyWhole(CharT* dest, size_t size, const CharT* src) {
  if (BoundedLength(src, size) >= size) {
    ThrowEmptied(dest, size);
  }
  BoundedCopy(dest, src, size - 1);
  dest[size - 1] = CharT();
  return 0;
}

// The number of characters a counted copy lets through, n = min(count,
// length of src), or size - 1 for SAFE_TRUNCATE. Throws by the overflow
// convention when n and the terminator do not fit.
template <typename CharT>
size_t CountedLength(CharT* dest, size_t size, const CharT* src, size_t count) {
  if (size == 0) {
    ThrowEmptied(dest, size);
  }
  if (count == SAFE_TRUNCATE) {
    return size - 1;
  }
  const size_t length = BoundedLength(src, count);
  if (length >= size) {
    ThrowEmptied(dest, size);
  }
  return length;
}

// Length of the text already in an append destination. A destination with
// no terminator inside size leaves no room and is treated as full.
size_t AppendOffset(const char* dest, size_t size) {
  const size_t length = strnlen(dest, size);
  if (length == size) {
    ThrowBufferTooSmall();
  }
  return length;
}

// Appends exactly length characters of src and a terminator at offset.
void AppendAt(char* dest, size_t offset, const char* src, size_t length) {
  memcpy(dest + offset, src, length);
  dest[offset + length] = '\0';
}

// vsnprintf's result as the unsigned 64-bit value it is compared as: a
// negative (failed) result becomes huge and so never fits.
size_t FormattedLength(int result) {
  return static_cast<size_t>(static_cast<int64_t>(result));
}

}  // namespace

int SafeFormatV(char* dest, size_t size, const char* format, va_list arguments) {
  if (size == 0) {
    ThrowEmptied(dest, size);
  }
  const int result = vsnprintf(dest, size, format, arguments);
  if (FormattedLength(result) >= size) {
    ThrowEmptied(dest, size);
  }
  return result;
}

int SafeFormat(char* dest, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // va_end must run when the formatter throws as well.
  try {
    const int result = SafeFormatV(dest, size, format, arguments);
    va_end(arguments);
    return result;
  } catch (...) {
    va_end(arguments);
    throw;
  }
}

int SafeFormatWideV(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments) {
  if (size == 0) {
    ThrowEmptied(dest, size);
  }
  const int result = vswprintf(dest, size, format, arguments);
  if (result < 0) {
    ThrowEmptied(dest, size);
  }
  return result;
}

int SafeFormatWide(wchar_t* dest, size_t size, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    const int result = SafeFormatWideV(dest, size, format, arguments);
    va_end(arguments);
    return result;
  } catch (...) {
    va_end(arguments);
    throw;
  }
}

int SafeFormatCountV(char* dest, size_t size, size_t count, const char* format,
                     va_list arguments) {
  if (size == 0) {
    ThrowEmptied(dest, size);
  }
  const bool truncate = count == SAFE_TRUNCATE;
  const size_t bound = !truncate && count < size - 1 ? count + 1 : size;
  const int result = vsnprintf(dest, bound, format, arguments);
  if (FormattedLength(result) < bound) {
    return result;
  }
  if (truncate) {
    return static_cast<int>(size - 1);
  }
  if (bound == size) {
    ThrowEmptied(dest, size);
  }
  return static_cast<int>(count);
}

int SafeFormatCount(char* dest, size_t size, size_t count, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  try {
    const int result = SafeFormatCountV(dest, size, count, format, arguments);
    va_end(arguments);
    return result;
  } catch (...) {
    va_end(arguments);
    throw;
  }
}

int SafeCopy(char* dest, size_t size, const char* src) { return CopyWhole(dest, size, src); }

int SafeCopyCount(char* dest, size_t size, const char* src, size_t count) {
  const size_t length = CountedLength(dest, size, src, count);
  strncpy(dest, src, length);
  dest[length] = '\0';
  return 0;
}

int SafeAppend(char* dest, size_t size, const char* src) {
  if (size == 0) {
    ThrowBufferTooSmall();
  }
  const size_t offset = AppendOffset(dest, size);
  const size_t room = size - offset;
  const size_t length = strnlen(src, room);
  if (length >= room) {
    ThrowBufferTooSmall();
  }
  AppendAt(dest, offset, src, length);
  return 0;
}

int SafeAppendCount(char* dest, size_t size, const char* src, size_t count) {
  if (size == 0) {
    ThrowBufferTooSmall();
  }
  const size_t offset = AppendOffset(dest, size);
  const size_t room = size - offset;
  if (count == SAFE_TRUNCATE) {
    AppendAt(dest, offset, src, strnlen(src, room - 1));
    return 0;
  }
  const size_t length = strnlen(src, count);
  if (length >= room) {
    ThrowBufferTooSmall();
  }
  AppendAt(dest, offset, src, length);
  return 0;
}

int SafeMemCopy(void* dest, size_t size, const void* src, size_t count) {
  if (count > size) {
    ThrowBufferTooSmall();
  }
  memcpy(dest, src, count);
  return 0;
}

int SafeCopyWide(wchar_t* dest, size_t size, const wchar_t* src) {
  return CopyWhole(dest, size, src);
}

int SafeCopyWideCount(wchar_t* dest, size_t size, const wchar_t* src, size_t count) {
  const size_t length = CountedLength(dest, size, src, count);
  // wcsncpy fills size - 1 elements; the last one is not among them.
  wcsncpy(dest, src, size - 1);
  dest[size - 1] = L'\0';
  dest[length] = L'\0';
  return 0;
}

char* SafeTokenize(char* str, const char* delimiters, char** cursor) {
  if (delimiters == nullptr || cursor == nullptr) {
    return nullptr;
  }
  char* position = str != nullptr ? str : *cursor;
  if (position == nullptr) {
    return nullptr;
  }
  // strchr also finds the terminator of the delimiter set, so the end of
  // the string is tested first.
  const auto isDelimiter = [delimiters](char c) {
    return c != '\0' && strchr(delimiters, c) != nullptr;
  };
  while (isDelimiter(*position)) {
    ++position;
  }
  if (*position == '\0') {
    return nullptr;
  }
  char* const token = position;
  do {
    ++position;
  } while (*position != '\0' && !isDelimiter(*position));
  if (*position == '\0') {
    *cursor = position;
  } else {
    *position = '\0';
    *cursor = position + 1;
  }
  return token;
}

uint64_t ParseUInt64(const char* text, char** end, int base) {
  return strtoull(text, end, base);
}
