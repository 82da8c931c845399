// Bounded copying, appending and formatting of narrow, wide and raw-byte
// buffers that reports a destination too small by exception instead of
// running past it, plus a reentrant tokenizer and a 64-bit parser. The file
// utilities (common/file_utils.h) build their temporary-file names with it.
//
// Every size counts elements of the destination (bytes, or wchar_t elements
// for the wide functions) and includes the terminator.
//
// The overflow convention: when a result would not fit, a function sets
// errno to ERANGE, empties the destination (copy and format functions: its
// first element becomes 0) or leaves it exactly as it was (append functions
// and SafeMemCopy), and throws std::overflow_error("Buffer is too small").
// A size of 0 sends the copy, append and format functions down that path
// without writing anything; SafeMemCopy still accepts a count of 0.
//
// Source and destination must not overlap. Pointer arguments are not
// checked, except by the tokenizer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cwchar>

// The count that sets no limit and asks for silent truncation at the end of
// the destination instead of an overflow exception.
inline constexpr size_t SAFE_TRUNCATE = SIZE_MAX;

// Formats into dest like vsnprintf. Returns the number of characters stored
// without the terminator. Throws by the overflow convention (dest[0] == 0)
// when the text and its terminator do not fit, or when vsnprintf fails.
int SafeFormatV(char* dest, size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
// SafeFormatV over variable arguments.
int SafeFormat(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats wide text into dest (size in wchar_t elements) like vswprintf.
// Returns the number of characters stored. Throws by the overflow convention
// when vswprintf fails, which it does both for text that does not fit and
// for a formatting error.
int SafeFormatWideV(wchar_t* dest, size_t size, const wchar_t* format, va_list arguments);
// SafeFormatWideV over variable arguments.
int SafeFormatWide(wchar_t* dest, size_t size, const wchar_t* format, ...);

// Formats at most count characters into dest. Text that fits returns its
// own length. Longer text:
//   count == SAFE_TRUNCATE  -> cut to size - 1 characters; returns size - 1
//   count + 1 < size        -> cut to count characters;    returns count
//   otherwise               -> overflow convention (the buffer, not count,
//                              was the limit)
// A vsnprintf failure is treated like text that was cut.
// Example: SafeFormatCount(buf, 10, 3, "%s", "abcdef") stores "abc", returns 3.
int SafeFormatCountV(char* dest, size_t size, size_t count, const char* format,
                     va_list arguments) __attribute__((format(printf, 4, 0)));
// SafeFormatCountV over variable arguments. Note that count comes before format.
int SafeFormatCount(char* dest, size_t size, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Copies src into dest. Returns 0. Throws by the overflow convention when
// strlen(src) + 1 > size. On success the whole buffer is written: the text,
// then zeros up to and including dest[size - 1].
int SafeCopy(char* dest, size_t size, const char* src);

// Copies n = min(count, strlen(src)) characters and a terminator. Returns 0.
// Throws by the overflow convention when n + 1 > size. With SAFE_TRUNCATE it
// copies the first size - 1 characters (or all of a shorter src), zero-fills
// the buffer and never throws for size >= 1.
// Example: SafeCopyCount(buf, 4, "abcdef", 3) stores "abc"; count 4 throws.
int SafeCopyCount(char* dest, size_t size, const char* src, size_t count);

// Appends src to the text in dest, which must already be terminated within
// size. Returns 0. Throws when strlen(src) + 1 > size - strlen(dest); dest is
// then unchanged.
int SafeAppend(char* dest, size_t size, const char* src);

// Appends n = min(count, strlen(src)) characters and a terminator. Returns 0.
// Throws when n + 1 > size - strlen(dest), leaving dest unchanged. With
// SAFE_TRUNCATE it appends as much as fits and never throws for a dest that
// is terminated within size.
int SafeAppendCount(char* dest, size_t size, const char* src, size_t count);

// Copies exactly count bytes (no terminator). Returns 0. Throws when
// count > size, leaving dest unchanged; count == size is allowed.
int SafeMemCopy(void* dest, size_t size, const void* src, size_t count);

// SafeCopy for wide text; size in wchar_t elements.
int SafeCopyWide(wchar_t* dest, size_t size, const wchar_t* src);

// Wide counterpart of SafeCopyCount with the same result string and the same
// failure test, but it always copies size - 1 elements (wcsncpy) and zeroes
// dest[size - 1] before terminating at n, so the elements after the
// terminator hold further source characters or zeros.
// Example: SafeCopyWideCount(buf, 8, L"abcdef", 3) leaves L"abc\0ef\0\0".
int SafeCopyWideCount(wchar_t* dest, size_t size, const wchar_t* src, size_t count);

// Returns the next token of str, or null. Pass the string on the first call
// and null afterwards; the position lives in *cursor, owned by the caller.
// Leading delimiters are skipped; the one delimiter after a token is
// overwritten with 0 and *cursor moves past it, so an empty token is never
// returned. A token that ends the string leaves *cursor at its terminator.
// When only delimiters remain, returns null and leaves *cursor unchanged.
// Null delimiters or cursor, or null str with a null *cursor, give null.
// Example: "  a,,b " with " ," gives "a", then "b", then null.
char* SafeTokenize(char* str, const char* delimiters, char** cursor);

// strtoull: parses an unsigned 64-bit number with leading blanks, an optional
// sign and a base prefix for base 0 or 16. On overflow returns UINT64_MAX and
// sets errno to ERANGE. *end (when end is not null) receives the first
// character not used. Never throws.
uint64_t ParseUInt64(const char* text, char** end, int base);
