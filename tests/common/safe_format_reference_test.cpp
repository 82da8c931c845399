// The formatters of common/safe_string.h against the C library's own
// snprintf and swprintf: random format strings (every conversion, flags,
// widths and precisions, '*' arguments, length modifiers, text around them,
// conversions that fail) with edge values, each at every buffer size from 0
// to two past the text and, for SafeFormatCount, at the counts around the
// text and the buffer. The expectations are the header's rules; the text is
// whatever the C library writes for the same call.
#include <array>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <iostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/safe_string.h"
#include "tests/support/reference_run.h"

namespace {

using test_support::Escaped;
using test_support::ReferenceRun;

constexpr size_t kGuard = 16;
// The longest text a generated format may give.
constexpr size_t kLongest = 400;

// A vararg of one of the types the conversions take: int for the plain and
// hh/h integers, %c and '*'; long for l, ll, z, j and t (one size on this
// platform); double and long double; narrow and wide strings (a narrow
// string also stands for %p).
using Argument = std::variant<int, long, double, long double, const char*, const wchar_t*>;
// Every call passes three; printf ignores those the format does not use.
using Arguments = std::array<Argument, 3>;

// The functions a format is run through: those under test and the
// reference for each width.
enum class Function { kSafeFormat, kSafeFormatCount, kSnprintf, kSafeFormatWide, kSwprintf };

// Calls the function on dest (char or wchar_t as the function takes), size
// and, for SafeFormatCount, count, with one format, as narrow and as wide
// text (the same conversions), and its arguments.
using Call = std::function<int(Function, void* dest, size_t size, size_t count)>;

Call MakeCall(const std::string& format, const std::wstring& wideFormat,
              const Arguments& arguments) {
  const auto bind = [&](auto a, auto b, auto c) -> Call {
    return [f = format.c_str(), w = wideFormat.c_str(), a, b, c](Function function, void* dest,
                                                                 size_t size, size_t count) {
      char* const narrow = static_cast<char*>(dest);
      wchar_t* const wide = static_cast<wchar_t*>(dest);
      switch (function) {
        case Function::kSafeFormat:
          return SafeFormat(narrow, size, f, a, b, c);
        case Function::kSafeFormatCount:
          return SafeFormatCount(narrow, size, count, f, a, b, c);
        case Function::kSnprintf:
          return std::snprintf(narrow, size, f, a, b, c);
        case Function::kSafeFormatWide:
          return SafeFormatWide(wide, size, w, a, b, c);
        case Function::kSwprintf:
          return std::swprintf(wide, size, w, a, b, c);
      }
      return -1;
    };
  };
  return std::visit(
      [&](auto a) {
        return std::visit(
            [&](auto b) { return std::visit([&](auto c) { return bind(a, b, c); }, arguments[2]); },
            arguments[1]);
      },
      arguments[0]);
}

// Strings the %s conversions print: empty, short, long, and some that the
// C locale cannot convert to the other width, which makes the call fail.
const char* const kNarrowStrings[] = {"", "a", "text", "0123456789abcdefghijklmnopqrstuvwxyz",
                                      "caf\xC3\xA9", "%s%d"};
const wchar_t* const kWideStrings[] = {L"", L"w", L"wide text", L"caf\u00e9", L"\U0001F600"};

struct FormatCase {
  std::string format;
  std::wstring wideFormat;
  Arguments arguments{0, 0, 0};
  size_t used = 0;  // arguments taken so far
};

template <typename T>
T Pick(ReferenceRun& run, std::initializer_list<T> values) {
  return values.begin()[run.Between(0, static_cast<int64_t>(values.size()) - 1)];
}

int RandomInt(ReferenceRun& run) {
  return run.Between(0, 2) == 0 ? Pick(run, {0, -1, 1, INT_MIN, INT_MAX, 255, 65535})
                                : static_cast<int>(run.Between(INT_MIN, INT_MAX));
}

long RandomLong(ReferenceRun& run) {
  return run.Between(0, 2) == 0 ? Pick(run, {0L, -1L, LONG_MIN, LONG_MAX, 4294967296L})
                                : static_cast<long>(run.Random()());
}

double RandomDouble(ReferenceRun& run) {
  if (run.Between(0, 2) == 0) {
    return Pick(run, {0.0, -0.0, 1.0, -1.5, 0.1, 1e300, -1e-300, DBL_MAX, DBL_MIN, 5e-324,
                      HUGE_VAL, -HUGE_VAL, std::nan(""), 123456789.987654321});
  }
  return std::ldexp(static_cast<double>(run.Between(-1000000, 1000000)) / 1000.0,
                    static_cast<int>(run.Between(-60, 60)));
}

// Appends one conversion, taking its '*' and value arguments, unless the
// three argument slots are full.
void AddConversion(ReferenceRun& run, FormatCase& c) {
  std::string directive = "%";
  const char conversion = Pick(run, {'d', 'i', 'o', 'u', 'x', 'X', 'c', 's', 'f', 'F', 'e',
                                     'E', 'g', 'G', 'a', 'A', 'p', 'S'});  // 'S' stands for %ls
  const bool numeric = conversion != 'c' && conversion != 's' && conversion != 'S';
  size_t needed = 1;
  for (const char flag : {'-', '+', ' ', '#', '0'}) {
    if (run.Between(0, 4) == 0 && (numeric || flag == '-')) {
      directive.push_back(flag);
    }
  }
  const int64_t width = run.Between(0, 5);
  const bool starWidth = width == 5;
  if (starWidth) {
    directive += "*";
    ++needed;
  } else if (width >= 3) {
    directive += std::to_string(run.Between(0, 40));
  }
  const int64_t precision = run.Between(0, 5);
  const bool starPrecision = precision == 5 && conversion != 'c' && conversion != 'p';
  if (starPrecision) {
    directive += ".*";
    ++needed;
  } else if (precision >= 3 && conversion != 'c' && conversion != 'p') {
    directive += "." + std::to_string(run.Between(0, 30));
  }
  if (c.used + needed > c.arguments.size()) {
    return;
  }
  if (starWidth) {
    c.arguments[c.used++] = static_cast<int>(run.Between(-40, 40));
  }
  if (starPrecision) {
    c.arguments[c.used++] = static_cast<int>(run.Between(-5, 30));
  }
  Argument& value = c.arguments[c.used++];
  switch (conversion) {
    case 'c':
      directive += run.Between(0, 1) == 0 ? "c" : "lc";
      value = static_cast<int>(run.Between(0, 2) == 0 ? run.Between(1, 0xFF) : run.Between(0x20, 0x7E));
      break;
    case 's':
      directive += "s";
      value = kNarrowStrings[run.Between(0, std::size(kNarrowStrings) - 1)];
      break;
    case 'S':
      directive += "ls";
      value = kWideStrings[run.Between(0, std::size(kWideStrings) - 1)];
      break;
    case 'p':
      directive += "p";
      value = kNarrowStrings[run.Between(0, std::size(kNarrowStrings) - 1)];
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (run.Between(0, 3) == 0) {
        directive += "L";
        value = static_cast<long double>(RandomDouble(run)) * (run.Between(0, 1) == 0 ? 1.0L : LDBL_MAX / DBL_MAX);
      } else {
        value = RandomDouble(run);
      }
      directive.push_back(conversion);
      break;
    default: {  // the integers
      const std::string length = Pick(run, {"", "", "hh", "h", "l", "ll", "z", "j", "t"});
      directive += length;
      directive.push_back(conversion);
      if (length.empty() || length[0] == 'h') {
        value = RandomInt(run);
      } else {
        value = RandomLong(run);
      }
      break;
    }
  }
  c.format += directive;
  c.wideFormat += std::wstring(directive.begin(), directive.end());
}

// Text between conversions: ASCII, "%%", and characters beyond ASCII
// (UTF-8 bytes in the narrow format, a wide character in the wide one).
void AddText(ReferenceRun& run, FormatCase& c) {
  switch (run.Between(0, 5)) {
    case 0:
      c.format += "%%";
      c.wideFormat += L"%%";
      break;
    case 1:
      c.format += "\xC3\xA9";
      c.wideFormat += L"\u00e9";
      break;
    default: {
      const size_t length = static_cast<size_t>(run.Between(1, 12));
      for (size_t i = 0; i < length; ++i) {
        const char letter = static_cast<char>(run.Between(0x20, 0x7E));
        if (letter != '%') {
          c.format.push_back(letter);
          c.wideFormat.push_back(static_cast<wchar_t>(letter));
        }
      }
      break;
    }
  }
}

FormatCase RandomFormat(ReferenceRun& run) {
  FormatCase c;
  const int64_t pieces = run.Between(0, 6);
  for (int64_t i = 0; i < pieces; ++i) {
    if (run.Between(0, 1) == 0) {
      AddConversion(run, c);
    } else {
      AddText(run, c);
    }
  }
  return c;
}

// What a call did to a buffer of size elements followed by guard elements,
// all filled with fill beforehand.
template <typename CharT>
struct Outcome {
  bool threw;
  int result;
  int error;
  std::basic_string<CharT> image;  // size elements and the guard
};

// Runs call on such a buffer. An overflow_error whose message is not the
// convention's is kept in badThrow, a mismatch of its own.
template <typename CharT, typename Call>
Outcome<CharT> Run(size_t size, CharT fill, Call call, std::string& badThrow) {
  std::basic_string<CharT> buffer(size + kGuard, fill);
  Outcome<CharT> outcome{false, 0, 0, {}};
  errno = 0;
  try {
    outcome.result = call(buffer.data());
  } catch (const std::overflow_error& error) {
    outcome.threw = true;
    outcome.error = errno;
    if (std::string(error.what()) != "Buffer is too small") {
      badThrow = error.what();
    }
  }
  outcome.image = buffer;
  return outcome;
}

// The overflow convention: thrown with ERANGE, the first element emptied
// (nothing written for size 0), nothing past size written.
template <typename CharT>
bool IsOverflow(const Outcome<CharT>& o, size_t size, CharT fill) {
  const std::basic_string<CharT> guard(kGuard, fill);
  if (!o.threw || o.error != ERANGE || o.image.compare(size, kGuard, guard) != 0) {
    return false;
  }
  return size == 0 || o.image[0] == CharT();
}

// A stored text: the result expected and an image that equals the
// reference's for the same call.
template <typename CharT>
bool IsStored(const Outcome<CharT>& o, int expected, const std::basic_string<CharT>& image) {
  return !o.threw && o.result == expected && o.image == image;
}

void CompareNarrow(ReferenceRun& run, const FormatCase& c, const Call& call) {
  const int length = call(Function::kSnprintf, nullptr, 0, 0);
  const size_t last = static_cast<size_t>(length < 0 ? 8 : length + 2);
  const std::string what = "format " + Escaped(c.format);
  for (size_t size = 0; size <= last; ++size) {
    const auto reference = [&](size_t bound) {
      std::string image(size + kGuard, '#');
      call(Function::kSnprintf, image.data(), bound, 0);
      return image;
    };
    const std::string whole = reference(size);
    std::string badThrow;
    const auto formatted = Run(size, '#', [&](char* d) { return call(Function::kSafeFormat, d, size, 0); },
                               badThrow);
    const bool fits = size > 0 && length >= 0 && static_cast<size_t>(length) < size;
    run.CheckLazy(badThrow.empty() && (fits ? IsStored(formatted, length, whole)
                                            : IsOverflow(formatted, size, '#')),
                  [&] {
                    return "SafeFormat(size " + std::to_string(size) + ", " + what + ") = " +
                           (formatted.threw ? "thrown " + badThrow : std::to_string(formatted.result)) +
                           " " + Escaped(formatted.image) + ", snprintf " + std::to_string(length) +
                           " " + Escaped(whole);
                  });

    std::vector<size_t> counts = {SAFE_TRUNCATE, 0, size, size + 1};
    for (const int64_t around : {int64_t{length} - 1, int64_t{length}, int64_t{length} + 1,
                                 static_cast<int64_t>(size) - 2, static_cast<int64_t>(size) - 1}) {
      if (around >= 0) {
        counts.push_back(static_cast<size_t>(around));
      }
    }
    for (const size_t count : counts) {
      const auto counted = Run(
          size, '#', [&](char* d) { return call(Function::kSafeFormatCount, d, size, count); }, badThrow);
      // The header's table: text that fits both count and buffer; longer
      // text (or a failure, treated alike) is cut to size - 1 for
      // SAFE_TRUNCATE, to count when count + 1 < size, else overflows.
      bool agrees = false;
      const bool truncate = count == SAFE_TRUNCATE;
      if (size == 0) {
        agrees = IsOverflow(counted, size, '#');
      } else if (length >= 0 && (truncate || static_cast<size_t>(length) <= count) &&
                 static_cast<size_t>(length) < size) {
        agrees = IsStored(counted, length, whole);
      } else if (truncate) {
        agrees = IsStored(counted, static_cast<int>(size - 1), whole);
      } else if (count + 1 < size) {
        agrees = IsStored(counted, static_cast<int>(count), reference(count + 1));
      } else {
        agrees = IsOverflow(counted, size, '#');
      }
      run.CheckLazy(badThrow.empty() && agrees, [&] {
        return "SafeFormatCount(size " + std::to_string(size) + ", count " +
               (truncate ? std::string("SAFE_TRUNCATE") : std::to_string(count)) + ", " + what +
               ") = " + (counted.threw ? "thrown " + badThrow : std::to_string(counted.result)) +
               " " + Escaped(counted.image) + ", snprintf " + std::to_string(length);
      });
    }
  }
}

void CompareWide(ReferenceRun& run, const FormatCase& c, const Call& call) {
  std::wstring whole(kLongest + 1, L'\0');
  const int length = call(Function::kSwprintf, whole.data(), whole.size(), 0);
  const size_t last = static_cast<size_t>(length < 0 ? 8 : length + 2);
  for (size_t size = 0; size <= last; ++size) {
    std::wstring image(size + kGuard, L'#');
    call(Function::kSwprintf, image.data(), size, 0);
    std::string badThrow;
    const auto formatted = Run(size, L'#', [&](wchar_t* d) { return call(Function::kSafeFormatWide, d, size, 0); },
                               badThrow);
    const bool fits = size > 0 && length >= 0 && static_cast<size_t>(length) < size;
    run.CheckLazy(badThrow.empty() && (fits ? IsStored(formatted, length, image)
                                            : IsOverflow(formatted, size, L'#')),
                  [&] {
                    return "SafeFormatWide(size " + std::to_string(size) + ", format " +
                           Escaped(c.wideFormat) + ") = " +
                           (formatted.threw ? "thrown " + badThrow : std::to_string(formatted.result)) +
                           " " + Escaped(formatted.image) + ", swprintf " + std::to_string(length) +
                           " " + Escaped(image);
                  });
  }
}

TEST(SafeFormatReference, AgreesWithSnprintfAndSwprintfAtEveryBufferEdge) {
  ReferenceRun run("SafeFormatReference");
  // Formats that must always run: plain text, an empty format, a lone
  // conversion of each width class, and conversions that fail in the C
  // locale.
  std::vector<FormatCase> fixed = {
      {"", L"", {0, 0, 0}},
      {"plain", L"plain", {0, 0, 0}},
      {"%d", L"%d", {INT_MIN, 0, 0}},
      {"%s|%s", L"%s|%s", {"abc", "", 0}},
      {"%ls", L"%ls", {L"caf\u00e9", 0, 0}},
      {"%s", L"%s", {"caf\xC3\xA9", 0, 0}},
      {"%*d%%", L"%*d%%", {-12, 7, 0}},
      {"%.3f %Le", L"%.3f %Le", {2.0 / 3, 1e-4000L, 0}},
  };
  for (const FormatCase& c : fixed) {
    const Call call = MakeCall(c.format, c.wideFormat, c.arguments);
    CompareNarrow(run, c, call);
    CompareWide(run, c, call);
  }
  while (run.TimeLeft()) {
    const FormatCase c = RandomFormat(run);
    const Call call = MakeCall(c.format, c.wideFormat, c.arguments);
    // Every size up to the text's length is tried: a text of thousands of
    // digits (%Lf of a huge value) would take the whole time.
    if (call(Function::kSnprintf, nullptr, 0, 0) > static_cast<int>(kLongest)) {
      continue;
    }
    CompareNarrow(run, c, call);
    CompareWide(run, c, call);
  }
  EXPECT_EQ(run.Mismatches(), 0u) << run.Summary();
  std::cout << run.Summary() << std::endl;
}

}  // namespace
