// The bounded copy, append and format functions at n - 1, n and n + 1; tokenizing; parsing.
#include "common/safe_string.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/guarded_buffer.h"

namespace {

using test_support::GuardedBuffer;

using namespace std::string_literals;


// Whether call threw the overflow error exactly as the convention says: the
// exception type, its message and errno.
template <typename Call>
testing::AssertionResult ThrowsBufferTooSmall(Call call) {
  errno = 0;
  try {
    call();
  } catch (const std::overflow_error& error) {
    if (std::string(error.what()) != "Buffer is too small") {
      return testing::AssertionFailure() << "message \"" << error.what() << "\"";
    }
    if (errno != ERANGE) {
      return testing::AssertionFailure() << "errno " << errno << " instead of ERANGE";
    }
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "nothing thrown";
}

// One call of a narrow copy, append or memory function against a buffer
// whose first size bytes must afterwards equal image exactly, and whose bytes
// beyond size must still hold the '#' they were filled with.
struct NarrowCase {
  std::string name;
  std::string initial;  // placed at the start of the buffer before the call
  size_t size;
  std::function<int(char* dest, size_t size)> call;
  bool throws;
  std::string image;
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const NarrowCase& row, std::ostream* out) { *out << row.name; }

class NarrowBoundaryTest : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowBoundaryTest, WritesExactlyTheImageOrFollowsTheOverflowConvention) {
  const NarrowCase& row = GetParam();
  GuardedBuffer<char> buffer(row.size, '#');
  row.initial.copy(buffer.Data(), row.initial.size());

  if (row.throws) {
    EXPECT_TRUE(ThrowsBufferTooSmall([&] { row.call(buffer.Data(), row.size); }));
  } else {
    EXPECT_EQ(row.call(buffer.Data(), row.size), 0);
  }
  EXPECT_EQ(buffer.Contents(), row.image);
  EXPECT_TRUE(buffer.GuardIntact()) << "written beyond the buffer size";
}

std::function<int(char*, size_t)> CopyOf(const char* src) {
  return [src](char* dest, size_t size) { return SafeCopy(dest, size, src); };
}
std::function<int(char*, size_t)> CopyCountOf(const char* src, size_t count) {
  return [src, count](char* dest, size_t size) { return SafeCopyCount(dest, size, src, count); };
}
std::function<int(char*, size_t)> AppendOf(const char* src) {
  return [src](char* dest, size_t size) { return SafeAppend(dest, size, src); };
}
std::function<int(char*, size_t)> AppendCountOf(const char* src, size_t count) {
  return [src, count](char* dest, size_t size) { return SafeAppendCount(dest, size, src, count); };
}
std::function<int(char*, size_t)> MemCopyOf(const char* src, size_t count) {
  return [src, count](char* dest, size_t size) { return SafeMemCopy(dest, size, src, count); };
}

const std::string kAbc = "abc\0"s;

INSTANTIATE_TEST_SUITE_P(
    SafeString, NarrowBoundaryTest,
    testing::Values(
        // SafeCopy: length n - 1, n, n + 1 against size n = 4.
        NarrowCase{"Copy_Length3Size4", "", 4, CopyOf("abc"), false, "abc\0"s},
        NarrowCase{"Copy_Length4Size4", "", 4, CopyOf("abcd"), true, "\0###"s},
        NarrowCase{"Copy_Length5Size4", "", 4, CopyOf("abcde"), true, "\0###"s},
        NarrowCase{"Copy_ZeroFillsTheWholeBuffer", "", 8, CopyOf("ab"), false, "ab\0\0\0\0\0\0"s},
        NarrowCase{"Copy_EmptyIntoSize1", "", 1, CopyOf(""), false, "\0"s},
        NarrowCase{"Copy_Size0WritesNothing", "", 0, CopyOf(""), true, ""},

        // SafeCopyCount from "abcdef" into size 4, by count mode.
        NarrowCase{"CopyCount_Count2Size4", "", 4, CopyCountOf("abcdef", 2), false, "ab\0#"s},
        NarrowCase{"CopyCount_Count3Size4", "", 4, CopyCountOf("abcdef", 3), false, "abc\0"s},
        NarrowCase{"CopyCount_Count4Size4", "", 4, CopyCountOf("abcdef", 4), true, "\0###"s},
        NarrowCase{"CopyCount_Count10LongSource", "", 4, CopyCountOf("abcdef", 10), true, "\0###"s},
        NarrowCase{"CopyCount_Count10Length3", "", 4, CopyCountOf("abc", 10), false, "abc\0"s},
        NarrowCase{"CopyCount_Count10Length4", "", 4, CopyCountOf("abcd", 10), true, "\0###"s},
        NarrowCase{"CopyCount_TruncateCuts", "", 4, CopyCountOf("abcdef", SAFE_TRUNCATE), false,
                   "abc\0"s},
        NarrowCase{"CopyCount_TruncateZeroFills", "", 8, CopyCountOf("abc", SAFE_TRUNCATE), false,
                   "abc\0\0\0\0\0"s},
        NarrowCase{"CopyCount_TruncateSize0WritesNothing", "", 0,
                   CopyCountOf("abc", SAFE_TRUNCATE), true, ""},

        // SafeAppend onto "abc" in size 8: room for 4 characters.
        NarrowCase{"Append_Length4Room5", kAbc, 8, AppendOf("defg"), false, "abcdefg\0"s},
        NarrowCase{"Append_Length5Room5", kAbc, 8, AppendOf("defgh"), true, "abc\0####"s},
        NarrowCase{"Append_Length6Room5", kAbc, 8, AppendOf("defghi"), true, "abc\0####"s},
        NarrowCase{"Append_Empty", kAbc, 8, AppendOf(""), false, "abc\0####"s},
        NarrowCase{"Append_Size0WritesNothing", "", 0, AppendOf(""), true, ""},
        NarrowCase{"Append_UnterminatedDestination", "abcdefgh", 8, AppendOf(""), true,
                   "abcdefgh"},

        // SafeAppendCount onto "abc" in size 8 from "defgh", by count mode.
        NarrowCase{"AppendCount_Count2", kAbc, 8, AppendCountOf("defgh", 2), false,
                   "abcde\0##"s},
        NarrowCase{"AppendCount_Count4", kAbc, 8, AppendCountOf("defgh", 4), false,
                   "abcdefg\0"s},
        NarrowCase{"AppendCount_Count5", kAbc, 8, AppendCountOf("defgh", 5), true, "abc\0####"s},
        NarrowCase{"AppendCount_Count6LongerThanSource", kAbc, 8, AppendCountOf("defgh", 6), true,
                   "abc\0####"s},
        NarrowCase{"AppendCount_TruncateCuts", kAbc, 8, AppendCountOf("defgh", SAFE_TRUNCATE),
                   false, "abcdefg\0"s},
        NarrowCase{"AppendCount_TruncateShortSource", kAbc, 8,
                   AppendCountOf("de", SAFE_TRUNCATE), false, "abcde\0##"s},
        NarrowCase{"AppendCount_TruncateFullDestination", "abcdefg\0"s, 8,
                   AppendCountOf("x", SAFE_TRUNCATE), false, "abcdefg\0"s},
        NarrowCase{"AppendCount_TruncateSize0WritesNothing", "", 0,
                   AppendCountOf("x", SAFE_TRUNCATE), true, ""},

        // SafeMemCopy: count n - 1, n, n + 1 against size n = 4; no terminator.
        NarrowCase{"MemCopy_Count3Size4", "", 4, MemCopyOf("abcd", 3), false, "abc#"},
        NarrowCase{"MemCopy_Count4Size4", "", 4, MemCopyOf("abcd", 4), false, "abcd"},
        NarrowCase{"MemCopy_Count5Size4", "", 4, MemCopyOf("abcde", 5), true, "####"},
        NarrowCase{"MemCopy_Count0Size0", "", 0, MemCopyOf("", 0), false, ""}),
    [](const testing::TestParamInfo<NarrowCase>& info) { return info.param.name; });

// The wide copies, in wchar_t elements, checked the same way.
struct WideCase {
  std::string name;
  size_t size;
  std::function<int(wchar_t* dest, size_t size)> call;
  bool throws;
  std::wstring image;
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const WideCase& row, std::ostream* out) { *out << row.name; }

class WideBoundaryTest : public testing::TestWithParam<WideCase> {};

TEST_P(WideBoundaryTest, WritesExactlyTheImageOrFollowsTheOverflowConvention) {
  const WideCase& row = GetParam();
  GuardedBuffer<wchar_t> buffer(row.size, L'#');

  if (row.throws) {
    EXPECT_TRUE(ThrowsBufferTooSmall([&] { row.call(buffer.Data(), row.size); }));
  } else {
    EXPECT_EQ(row.call(buffer.Data(), row.size), 0);
  }
  EXPECT_TRUE(buffer.Contents() == row.image) << "image differs";
  EXPECT_TRUE(buffer.GuardIntact()) << "written beyond the buffer size";
}

std::function<int(wchar_t*, size_t)> WideCopyOf(const wchar_t* src) {
  return [src](wchar_t* dest, size_t size) { return SafeCopyWide(dest, size, src); };
}
std::function<int(wchar_t*, size_t)> WideCopyCountOf(const wchar_t* src, size_t count) {
  return [src, count](wchar_t* dest, size_t size) {
    return SafeCopyWideCount(dest, size, src, count);
  };
}

INSTANTIATE_TEST_SUITE_P(
    SafeString, WideBoundaryTest,
    testing::Values(
        WideCase{"CopyWide_Length3Size4", 4, WideCopyOf(L"abc"), false, L"abc\0"s},
        WideCase{"CopyWide_Length4Size4", 4, WideCopyOf(L"abcd"), true, L"\0###"s},
        WideCase{"CopyWide_Length5Size4", 4, WideCopyOf(L"abcde"), true, L"\0###"s},
        WideCase{"CopyWide_ZeroFillsTheWholeBuffer", 8, WideCopyOf(L"ab"), false,
                 L"ab\0\0\0\0\0\0"s},
        WideCase{"CopyWide_Size0WritesNothing", 0, WideCopyOf(L""), true, L""},

        WideCase{"CopyWideCount_Count3Size4", 4, WideCopyCountOf(L"abcdef", 3), false,
                 L"abc\0"s},
        WideCase{"CopyWideCount_Count4Size4", 4, WideCopyCountOf(L"abcdef", 4), true,
                 L"\0###"s},
        WideCase{"CopyWideCount_Count10LongSource", 4, WideCopyCountOf(L"abcdef", 10), true,
                 L"\0###"s},
        // size - 1 elements are copied, so source characters follow the
        // terminator at count, and zeros up to the last element.
        WideCase{"CopyWideCount_Count3Size8KeepsTail", 8, WideCopyCountOf(L"abcdef", 3), false,
                 L"abc\0ef\0\0"s},
        WideCase{"CopyWideCount_ShortSourceZeroFillsTheWholeBuffer", 8,
                 WideCopyCountOf(L"ab", 5), false, L"ab\0\0\0\0\0\0"s},
        WideCase{"CopyWideCount_Count6Size8", 8, WideCopyCountOf(L"abcdefgh", 6), false,
                 L"abcdef\0\0"s},
        WideCase{"CopyWideCount_TruncateCuts", 4, WideCopyCountOf(L"abcdef", SAFE_TRUNCATE),
                 false, L"abc\0"s},
        WideCase{"CopyWideCount_TruncateSize0WritesNothing", 0,
                 WideCopyCountOf(L"abc", SAFE_TRUNCATE), true, L""}),
    [](const testing::TestParamInfo<WideCase>& info) { return info.param.name; });

// A formatter call: the stored text and result on success; on overflow the
// first element is 0 (later ones may hold formatted text). Either way nothing
// beyond size is written.
struct FormatCase {
  std::string name;
  size_t size;
  std::function<int(char* dest, size_t size)> call;
  bool throws;
  int result;
  std::string text;
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.name; }

class FormatBoundaryTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatBoundaryTest, StoresTheTextOrFollowsTheOverflowConvention) {
  const FormatCase& row = GetParam();
  GuardedBuffer<char> buffer(row.size, '#');

  if (row.throws) {
    EXPECT_TRUE(ThrowsBufferTooSmall([&] { row.call(buffer.Data(), row.size); }));
    if (row.size > 0) {
      EXPECT_EQ(buffer.Data()[0], '\0');
    }
  } else {
    EXPECT_EQ(row.call(buffer.Data(), row.size), row.result);
    EXPECT_EQ(std::string(buffer.Data()), row.text);
  }
  EXPECT_TRUE(buffer.GuardIntact()) << "written beyond the buffer size";
}

std::function<int(char*, size_t)> FormatOf(const char* text) {
  return [text](char* dest, size_t size) { return SafeFormat(dest, size, "%s", text); };
}
std::function<int(char*, size_t)> FormatCountOf(size_t count, const char* text) {
  return [count, text](char* dest, size_t size) {
    return SafeFormatCount(dest, size, count, "%s", text);
  };
}
// In the C locale a character outside ASCII cannot be converted: the
// formatter itself fails.
std::function<int(char*, size_t)> FormatCountUnencodable(size_t count) {
  return [count](char* dest, size_t size) {
    return SafeFormatCount(dest, size, count, "%ls", L"\u0394");
  };
}

INSTANTIATE_TEST_SUITE_P(
    SafeString, FormatBoundaryTest,
    testing::Values(
        FormatCase{"Format_Length3Size4", 4, FormatOf("abc"), false, 3, "abc"},
        FormatCase{"Format_Length4Size4", 4, FormatOf("abcd"), true, 0, ""},
        FormatCase{"Format_Length5Size4", 4, FormatOf("abcde"), true, 0, ""},
        FormatCase{"Format_Size0WritesNothing", 0, FormatOf(""), true, 0, ""},
        FormatCase{"Format_FormatterError", 16,
                   [](char* dest, size_t size) { return SafeFormat(dest, size, "%ls", L"\u0394"); },
                   true, 0, ""},

        // The bound is count + 1 while that is below size, else size.
        FormatCase{"FormatCount_Count3Size10CutsToCount", 10, FormatCountOf(3, "abcdef"), false, 3,
                   "abc"},
        FormatCase{"FormatCount_Count3Size10ShortText", 10, FormatCountOf(3, "ab"), false, 2, "ab"},
        FormatCase{"FormatCount_Count2Size4CutsToCount", 4, FormatCountOf(2, "abcdef"), false, 2,
                   "ab"},
        FormatCase{"FormatCount_Count3Size4Length3", 4, FormatCountOf(3, "abc"), false, 3, "abc"},
        FormatCase{"FormatCount_Count3Size4Length4", 4, FormatCountOf(3, "abcd"), true, 0, ""},
        FormatCase{"FormatCount_Count3Size4LongText", 4, FormatCountOf(3, "abcdef"), true, 0, ""},
        FormatCase{"FormatCount_Count9Size4Length3", 4, FormatCountOf(9, "abc"), false, 3, "abc"},
        FormatCase{"FormatCount_TruncateLength3Size4", 4, FormatCountOf(SAFE_TRUNCATE, "abc"),
                   false, 3, "abc"},
        FormatCase{"FormatCount_TruncateLength4Size4", 4, FormatCountOf(SAFE_TRUNCATE, "abcd"),
                   false, 3, "abc"},
        FormatCase{"FormatCount_TruncateLongText", 4, FormatCountOf(SAFE_TRUNCATE, "abcdef"), false,
                   3, "abc"},
        FormatCase{"FormatCount_TruncateSize0WritesNothing", 0, FormatCountOf(SAFE_TRUNCATE, "a"),
                   true, 0, ""},
        FormatCase{"FormatCount_FormatterErrorLimitedBySize", 16, FormatCountUnencodable(20), true,
                   0, ""}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// A formatter error with a count below the buffer counts as a cut text.
TEST(SafeFormatCount, FormatterErrorCountsAsCutText) {
  std::array<char, 16> buffer{};
  EXPECT_EQ(SafeFormatCount(buffer.data(), buffer.size(), 5, "%ls", L"\u0394"), 5);
  EXPECT_EQ(SafeFormatCount(buffer.data(), buffer.size(), SAFE_TRUNCATE, "%ls", L"\u0394"), 15);
}

TEST(SafeFormatWide, BoundariesInWideElements) {
  GuardedBuffer<wchar_t> buffer(16, L'#');
  EXPECT_EQ(SafeFormatWide(buffer.Data(), 4, L"%ls", L"abc"), 3);
  EXPECT_TRUE(std::wstring(L"abc") == buffer.Data());

  EXPECT_TRUE(ThrowsBufferTooSmall([&] { SafeFormatWide(buffer.Data(), 4, L"%ls", L"abcd"); }));
  EXPECT_EQ(buffer.Data()[0], L'\0');

  GuardedBuffer<wchar_t> untouched(16, L'#');
  EXPECT_TRUE(ThrowsBufferTooSmall([&] { SafeFormatWide(untouched.Data(), 0, L"%ls", L""); }));
  EXPECT_EQ(untouched.Data()[0], L'#') << "a size of 0 must leave the buffer alone";

  // In the C locale a byte outside ASCII is no character: a formatting error.
  EXPECT_TRUE(ThrowsBufferTooSmall([&] { SafeFormatWide(untouched.Data(), 16, L"%s", "\xff"); }));
  EXPECT_EQ(untouched.Data()[0], L'\0');
  EXPECT_TRUE(buffer.GuardIntact());
  EXPECT_TRUE(untouched.GuardIntact());
}

TEST(SafeTokenize, WalksPastRunsOfDelimitersAndKeepsTheCursor) {
  char text[] = "  a,,b ";
  char* cursor = nullptr;

  char* token = SafeTokenize(text, " ,", &cursor);
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "a");
  EXPECT_EQ(token, text + 2);
  EXPECT_EQ(cursor, text + 4) << "only the delimiter right after the token is consumed";

  token = SafeTokenize(nullptr, " ,", &cursor);
  ASSERT_NE(token, nullptr);
  EXPECT_STREQ(token, "b");
  EXPECT_EQ(cursor, text + 7);

  EXPECT_EQ(SafeTokenize(nullptr, " ,", &cursor), nullptr);
  EXPECT_EQ(cursor, text + 7) << "the end leaves the cursor where it was";
  EXPECT_EQ(std::string(text, 7), "  a\0,b\0"s) << "each returned token was cut by one 0";
}

TEST(SafeTokenize, TokenEndingTheStringLeavesTheCursorOnTheTerminator) {
  char text[] = "ab";
  char* cursor = nullptr;
  EXPECT_STREQ(SafeTokenize(text, ",", &cursor), "ab");
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(SafeTokenize(nullptr, ",", &cursor), nullptr);
}

TEST(SafeTokenize, DelimiterSetMayChangeBetweenCalls) {
  char text[] = "k=v;x";
  char* cursor = nullptr;
  EXPECT_STREQ(SafeTokenize(text, "=", &cursor), "k");
  EXPECT_STREQ(SafeTokenize(nullptr, ";", &cursor), "v");
  EXPECT_STREQ(SafeTokenize(nullptr, ";", &cursor), "x");
}

TEST(SafeTokenize, NullResultsWithoutTouchingTheCursor) {
  char onlyDelimiters[] = " ,, ";
  char other[] = "x";
  char* const sentinel = other;
  char* cursor = sentinel;
  EXPECT_EQ(SafeTokenize(onlyDelimiters, " ,", &cursor), nullptr);
  EXPECT_EQ(cursor, sentinel);

  char text[] = "a b";
  EXPECT_EQ(SafeTokenize(text, nullptr, &cursor), nullptr);
  EXPECT_EQ(SafeTokenize(text, " ", nullptr), nullptr);
  EXPECT_STREQ(text, "a b") << "a refused call must not write";

  char* nullCursor = nullptr;
  EXPECT_EQ(SafeTokenize(nullptr, " ", &nullCursor), nullptr);
}

TEST(ParseUInt64, FollowsStrtoull) {
  struct Row {
    const char* text;
    int base;
    uint64_t value;
    int error;
    size_t used;  // characters consumed, as reported through end
  };
  const Row rows[] = {
      {"18446744073709551615", 10, UINT64_MAX, 0, 20},
      {"18446744073709551616", 10, UINT64_MAX, ERANGE, 20},
      {"99999999999999999999999", 0, UINT64_MAX, ERANGE, 23},
      {"  42abc", 10, 42, 0, 4},
      {"0x1F", 0, 31, 0, 4},
      {"ff", 16, 255, 0, 2},
      {"017", 0, 15, 0, 3},
      {"-1", 10, UINT64_MAX, 0, 2},
      {"z", 10, 0, 0, 0},
  };
  for (const Row& row : rows) {
    errno = 0;
    char* end = nullptr;
    EXPECT_EQ(ParseUInt64(row.text, &end, row.base), row.value) << row.text;
    EXPECT_EQ(errno, row.error) << row.text;
    EXPECT_EQ(end, row.text + row.used) << row.text;
  }
  EXPECT_EQ(ParseUInt64("7", nullptr, 10), 7u) << "end may be null";
}

}  // namespace
