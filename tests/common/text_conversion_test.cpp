// Conversions between wide, locale-encoded and UTF-8 text, under locales
// chosen by name and through the environment. "C.UTF-8" is installed on
// these machines; "C" represents ASCII only.
#include "common/text_conversion.h"

#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guarded_buffer.h"
#include "tests/support/scoped_environment.h"

namespace {

using test_support::GuardedBuffer;
using test_support::ScopedLocaleEnvironment;

constexpr const char* kUtf8 = "C.UTF-8";
constexpr const char* kMissingLocale = "xx_NOWHERE.UTF-8";
constexpr size_t kCanvas = 16;  // elements of every destination

// Every test starts from a known, working environment locale, because the
// environment's locale is built even when a name is passed.
class TextConversion : public ::testing::Test {
protected:
  ScopedLocaleEnvironment m_environment{kUtf8};
};

// A destination of kCanvas elements filled with '#', guarded, so that a
// test sees which elements a call cleared, wrote or left alone.
template <typename Char>
GuardedBuffer<Char> Canvas() {
  return GuardedBuffer<Char>(kCanvas, Char('#'));
}

// What the destination must hold after a call with the given size: the text,
// zeros up to size, and the untouched rest.
template <typename Char>
std::basic_string<Char> Expected(const Char* text, int size) {
  if (text == nullptr) {
    return std::basic_string<Char>(kCanvas, Char('#'));
  }
  std::basic_string<Char> expected(text);
  expected.resize(static_cast<size_t>(size), Char());
  expected.resize(kCanvas, Char('#'));
  return expected;
}

template <typename From, typename To>
struct BufferCase {
  const char* name;
  const char* locale;
  const From* src;
  int size;
  int result;
  const To* dest;  // text expected in dest, null for dest untouched
};

template <typename From, typename To>
void PrintTo(const BufferCase<From, To>& c, std::ostream* out) {
  *out << c.name;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

using WideToLocalCase = BufferCase<wchar_t, char>;

class WideToLocalBufferCases : public TextConversion,
                               public ::testing::WithParamInterface<WideToLocalCase> {};

TEST_P(WideToLocalBufferCases, ResultAndDestination) {
  const WideToLocalCase& c = GetParam();
  GuardedBuffer<char> dest = Canvas<char>();
  EXPECT_EQ(WideToLocalBuffer(c.src, dest.Data(), c.size, c.locale), c.result);
  EXPECT_EQ(dest.Contents(), Expected(c.dest, c.size));
  EXPECT_TRUE(dest.GuardIntact());
}

const WideToLocalCase kWideToLocalCases[] = {
    {"EmptySourceGivesZeroAndAZeroedBuffer", kUtf8, L"", 10, 0, ""},
    {"OneByteTextGivesTwo", kUtf8, L"a", 10, 2, "a"},
    {"WholeTextGivesItsLengthPlusOne", kUtf8, L"abc", 10, 4, "abc"},
    {"CutTextGivesItsOwnLength", kUtf8, L"abc", 3, 3, "ab"},
    {"OneByteBufferGivesTheFacetsOkCode", kUtf8, L"abc", 1, 0, ""},
    {"MultibyteCharacter", kUtf8, L"ab\u00e9", 10, 5, "ab\xC3\xA9"},
    {"CharacterWhoseBytesDoNotAllFitIsLeftOut", kUtf8, L"ab\u00e9", 4, 3, "ab"},
    {"NothingFitsGivesTheFacetsPartialCode", kUtf8, L"\U0001F600", 4, 1, ""},
    {"OutsideTheBasicPlane", kUtf8, L"\U0001F600", 5, 5, "\xF0\x9F\x98\x80"},
    {"UnrepresentableGivesTwoAndKeepsThePrefix", "C", L"ab\u00e9c", 10, 2, "ab"},
    {"UnknownLocaleLeavesDestUntouched", kMissingLocale, L"abc", 10, 0, nullptr},
    {"SizeZeroLeavesDestUntouched", kUtf8, L"abc", 0, 0, nullptr},
    {"NegativeSizeLeavesDestUntouched", kUtf8, L"abc", -1, 0, nullptr},
    {"NullSourceLeavesDestUntouched", kUtf8, nullptr, 10, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, WideToLocalBufferCases, ::testing::ValuesIn(kWideToLocalCases),
                         CaseName<WideToLocalCase>);

using LocalToWideCase = BufferCase<char, wchar_t>;

class LocalToWideBufferCases : public TextConversion,
                               public ::testing::WithParamInterface<LocalToWideCase> {};

TEST_P(LocalToWideBufferCases, ResultAndDestination) {
  const LocalToWideCase& c = GetParam();
  GuardedBuffer<wchar_t> dest = Canvas<wchar_t>();
  EXPECT_EQ(LocalToWideBuffer(c.src, dest.Data(), c.size, c.locale), c.result);
  EXPECT_EQ(dest.Contents(), Expected(c.dest, c.size));
  EXPECT_TRUE(dest.GuardIntact());
}

const LocalToWideCase kLocalToWideCases[] = {
    {"EmptySourceGivesZero", kUtf8, "", 10, 0, L""},
    {"WholeTextGivesItsLengthPlusOne", kUtf8, "abc", 10, 4, L"abc"},
    {"CutTextGivesItsOwnLength", kUtf8, "abc", 3, 3, L"ab"},
    {"MultibyteSequencesCountAsOneCharacterEach", kUtf8, "\xC3\xA9t\xC3\xA9", 10, 4,
     L"\u00e9t\u00e9"},
    {"InvalidSequenceGivesTwoAndKeepsThePrefix", kUtf8, "ab\xFF", 10, 2, L"ab"},
    {"IncompleteSequenceAtTheEndIsDropped", kUtf8, "ab\xC3", 10, 3, L"ab"},
    {"ErrorBeforeAnythingStoredStillGivesTwo", "C", "\xC3\xA9", 10, 2, L""},
    {"UnknownLocaleLeavesDestUntouched", kMissingLocale, "abc", 10, 0, nullptr},
    {"SizeZeroLeavesDestUntouched", kUtf8, "abc", 0, 0, nullptr},
    {"NullSourceLeavesDestUntouched", kUtf8, nullptr, 10, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocalToWideBufferCases, ::testing::ValuesIn(kLocalToWideCases),
                         CaseName<LocalToWideCase>);

TEST_F(TextConversion, NullDestinationGivesZero) {
  EXPECT_EQ(WideToLocalBuffer(L"abc", nullptr, 10, kUtf8), 0);
  EXPECT_EQ(LocalToWideBuffer("abc", nullptr, 10, kUtf8), 0);
}

template <typename From, typename To>
struct StringCase {
  const char* name;
  const char* locale;
  const From* src;
  int result;
  const To* out;  // out after the call; it held "old" before
};

template <typename From, typename To>
void PrintTo(const StringCase<From, To>& c, std::ostream* out) {
  *out << c.name;
}

using WideToLocalStringCase = StringCase<wchar_t, char>;

class WideToLocalStringCases : public TextConversion,
                               public ::testing::WithParamInterface<WideToLocalStringCase> {};

// The returning form gives what the out-parameter form stores on success and
// an empty string on every failure.
TEST_P(WideToLocalStringCases, BothForms) {
  const WideToLocalStringCase& c = GetParam();
  std::string out = "old";
  EXPECT_EQ(WideToLocalString(c.src, out, c.locale), c.result);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(WideToLocalString(c.src, c.locale), c.result == 0 ? "" : c.out);
}

const WideToLocalStringCase kWideToLocalStringCases[] = {
    {"EmptySourceGivesOne", kUtf8, L"", 1, ""},
    {"AsciiInC", "C", L"abc", 4, "abc"},
    {"MultibyteCharacters", kUtf8, L"ab\u00e9\U0001F600", 9, "ab\xC3\xA9\xF0\x9F\x98\x80"},
    {"UnrepresentableEmptiesOut", "C", L"ab\u00e9c", 0, ""},
    {"UnknownLocaleEmptiesOut", kMissingLocale, L"abc", 0, ""},
    {"NullSourceLeavesOutAlone", kUtf8, nullptr, 0, "old"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WideToLocalStringCases,
                         ::testing::ValuesIn(kWideToLocalStringCases),
                         CaseName<WideToLocalStringCase>);

using LocalToWideStringCase = StringCase<char, wchar_t>;

class LocalToWideStringCases : public TextConversion,
                               public ::testing::WithParamInterface<LocalToWideStringCase> {};

TEST_P(LocalToWideStringCases, BothForms) {
  const LocalToWideStringCase& c = GetParam();
  std::wstring out = L"old";
  EXPECT_EQ(LocalToWideString(c.src, out, c.locale), c.result);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(LocalToWideString(c.src, c.locale), c.result == 0 ? L"" : c.out);
}

const LocalToWideStringCase kLocalToWideStringCases[] = {
    {"EmptySourceGivesOne", kUtf8, "", 1, L""},
    {"AsciiInC", "C", "abc", 4, L"abc"},
    {"MultibyteCharacters", kUtf8, "ab\xC3\xA9\xF0\x9F\x98\x80", 5, L"ab\u00e9\U0001F600"},
    {"InvalidSequenceEmptiesOut", kUtf8, "ab\xFF", 0, L""},
    {"IncompleteSequenceAtTheEndIsDropped", kUtf8, "ab\xC3", 3, L"ab"},
    {"IncompleteSequenceAloneEmptiesOut", kUtf8, "\xC3", 0, L""},
    {"NonAsciiInCEmptiesOut", "C", "\xC3\xA9", 0, L""},
    {"UnknownLocaleEmptiesOut", kMissingLocale, "abc", 0, L""},
    {"NullSourceLeavesOutAlone", kUtf8, nullptr, 0, L"old"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocalToWideStringCases,
                         ::testing::ValuesIn(kLocalToWideStringCases),
                         CaseName<LocalToWideStringCase>);

// An incomplete sequence at the end is dropped however many characters
// come before it, as the buffer form drops it.
TEST_F(TextConversion, IncompleteSequenceAtTheEndIsDroppedAfterAnyLength) {
  const std::string e = "\xC3\xA9";
  for (const size_t count : {1, 31, 32, 33, 64}) {
    const std::string whole = std::string(count, 'a') + e + std::string(count, 'b');
    std::wstring expected = std::wstring(count, L'a') + L"\u00e9" + std::wstring(count, L'b');
    for (const std::string& text :
         {std::string(count, 'a'), std::string(count / 2, 'a') + e + std::string(count / 2, 'b'),
          whole}) {
      const std::string cut = text + "\xC3";
      const std::wstring characters = LocalToWideString(text.c_str(), kUtf8);
      std::wstring out;
      EXPECT_EQ(LocalToWideString(cut.c_str(), out, kUtf8),
                static_cast<int>(characters.size()) + 1)
          << ::testing::PrintToString(cut);
      EXPECT_EQ(out, characters) << ::testing::PrintToString(cut);
      EXPECT_EQ(LocalToUtf8String(cut.c_str()), text) << ::testing::PrintToString(cut);
      std::vector<wchar_t> buffer(cut.size() + 1);
      EXPECT_EQ(LocalToWideBuffer(cut.c_str(), buffer.data(), static_cast<int>(buffer.size()), kUtf8),
                static_cast<int>(characters.size()) + 1);
      EXPECT_EQ(std::wstring(buffer.data()), characters);
    }
    EXPECT_EQ(LocalToWideString(whole.c_str(), kUtf8), expected);
  }
}

// Wide text is Unicode scalar values in the locale conversions too: what the
// C library's UTF-8 would read or write beyond 0x10FFFF fails as the UTF-8
// functions fail, and the buffer forms keep the text before it.
TEST_F(TextConversion, ValuesBeyondUnicodeAreRejectedLikeInvalidSequences) {
  const char* const local[] = {
      "ab\xF4\x90\x80\x80",          // 0x110000
      "ab\xF7\xBF\xBF\xBF",          // 0x1FFFFF in four bytes
      "ab\xF8\x88\x80\x80\x80",      // the old five-byte form
      "ab\xFD\xBF\xBF\xBF\xBF\xBF",  // 0x7FFFFFFF in the old six-byte form
  };
  for (const char* text : local) {
    std::wstring out = L"old";
    EXPECT_EQ(LocalToWideString(text, out, kUtf8), 0) << ::testing::PrintToString(text);
    EXPECT_EQ(out, L"");
    EXPECT_EQ(LocalToUtf8String(text), "") << ::testing::PrintToString(text);
    GuardedBuffer<wchar_t> dest = Canvas<wchar_t>();
    EXPECT_EQ(LocalToWideBuffer(text, dest.Data(), 10, kUtf8), 2);
    EXPECT_EQ(dest.Contents(), Expected(L"ab", 10));
    EXPECT_TRUE(dest.GuardIntact());
  }
  for (const wchar_t value : {0x110000, 0x1FFFFF, 0x7FFFFFFF, -1}) {
    const wchar_t text[] = {L'a', L'b', value, L'c', L'\0'};
    std::string out = "old";
    EXPECT_EQ(WideToLocalString(text, out, kUtf8), 0) << value;
    EXPECT_EQ(out, "");
    GuardedBuffer<char> dest = Canvas<char>();
    EXPECT_EQ(WideToLocalBuffer(text, dest.Data(), 10, kUtf8), 2) << value;
    EXPECT_EQ(dest.Contents(), Expected("ab", 10));
    EXPECT_TRUE(dest.GuardIntact());
  }
  // Cut before the value is reached: the cut text, not an error.
  GuardedBuffer<char> cut = Canvas<char>();
  const wchar_t beyond[] = {L'a', L'b', L'c', 0x110000, L'\0'};
  EXPECT_EQ(WideToLocalBuffer(beyond, cut.Data(), 3, kUtf8), 3);
  EXPECT_EQ(cut.Contents(), Expected("ab", 3));
}

// Without a name, the locale comes from the environment; with no locale
// variable set at all that is "C".
// The C library aborts when one conversion call meets nothing but tag
// characters that it leaves out: alone, or after Boost's 32-character chunk.
TEST(TextConversionTagCharacters, LeftOutInCharsetsWithoutThemAndKeptInUtf8) {
  const ScopedLocaleEnvironment environment(kUtf8);
  const std::wstring tag(1, static_cast<wchar_t>(0xE005C));
  char dest[45];
  EXPECT_EQ(WideToLocalBuffer(tag.c_str(), dest, sizeof dest, "C"), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(WideToLocalBuffer((L"ab" + tag).c_str(), dest, sizeof dest, "C"), 3);
  EXPECT_STREQ(dest, "ab");

  const std::string a32(32, 'a');
  const std::wstring wideA32(32, L'a');
  const struct {
    std::wstring text;
    int result;
    std::string converted;
  } rows[] = {
      {tag, 1, ""},
      {tag + tag, 1, ""},
      {wideA32 + tag, 33, a32},
      {wideA32 + wideA32 + tag + L"b", 66, a32 + a32 + "b"},
  };
  for (const auto& row : rows) {
    std::string out = "old";
    EXPECT_EQ(WideToLocalString(row.text.c_str(), out, "C"), row.result) << row.converted;
    EXPECT_EQ(out, row.converted);
  }
  EXPECT_EQ(WideToLocalString((L"a" + tag).c_str(), kUtf8), "a\xF3\xA0\x81\x9C");
}

// The name "" means the same, also after the environment changed: the rows
// switch from UTF-8 to "C".
TEST(TextConversionEnvironment, NullOrEmptyNameTakesTheEnvironmentsLocale) {
  const struct {
    const char* environment;  // LC_ALL, or null for no locale variable
    int wideResult;           // WideToLocalString(L"\u00e9", out, nullptr or "")
    const char* fromUtf8;     // Utf8ToLocalString("caf\xC3\xA9")
    const char* toUtf8;       // LocalToUtf8String("caf\xC3\xA9")
  } rows[] = {
      {kUtf8, 3, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"C", 0, "", ""},
      {nullptr, 0, "", ""},
  };
  for (const auto& row : rows) {
    const ScopedLocaleEnvironment environment(row.environment);
    const std::string name = row.environment == nullptr ? "(none)" : row.environment;
    std::string out;
    EXPECT_EQ(WideToLocalString(L"\u00e9", out, nullptr), row.wideResult) << name;
    EXPECT_EQ(WideToLocalString(L"\u00e9", out, ""), row.wideResult) << name << ", named \"\"";
    EXPECT_EQ(WideToLocalString(L"abc", out, nullptr), 4) << name;
    EXPECT_EQ(Utf8ToLocalString("caf\xC3\xA9"), row.fromUtf8) << name;
    EXPECT_EQ(LocalToUtf8String("caf\xC3\xA9"), row.toUtf8) << name;
    EXPECT_EQ(Utf8ToLocalString("cafe"), "cafe") << name;
    EXPECT_EQ(LocalToUtf8String("cafe"), "cafe") << name;
  }
}

// A locale variable naming a locale that is not installed breaks every call
// that chooses a locale, even one given a valid name; the UTF-8 conversions
// use no locale and still work.
TEST(TextConversionEnvironment, UninstalledEnvironmentLocaleFailsEveryLocaleCall) {
  const ScopedLocaleEnvironment environment(kMissingLocale);
  std::string out = "old";
  EXPECT_EQ(WideToLocalString(L"abc", out, kUtf8), 0);
  EXPECT_EQ(out, "");
  GuardedBuffer<char> dest = Canvas<char>();
  EXPECT_EQ(WideToLocalBuffer(L"abc", dest.Data(), 10, "C"), 0);
  EXPECT_EQ(dest.Elements(), Canvas<char>().Elements());
  GuardedBuffer<wchar_t> wideDest = Canvas<wchar_t>();
  EXPECT_EQ(LocalToWideBuffer("abc", wideDest.Data(), 10, kUtf8), 0);
  EXPECT_EQ(wideDest.Elements(), Canvas<wchar_t>().Elements());
  EXPECT_EQ(LocalToWideString("abc", kUtf8), L"");
  EXPECT_EQ(Utf8ToLocalString("abc"), "");
  EXPECT_EQ(LocalToUtf8String("abc"), "");

  EXPECT_EQ(Utf8ToWideString("caf\xC3\xA9"), L"caf\u00e9");
  EXPECT_EQ(WideToUtf8String(L"caf\u00e9"), "caf\xC3\xA9");
}

TEST(Utf8Conversion, RoundTripsEveryPlane) {
  const struct {
    const wchar_t* wide;
    const char* utf8;
  } rows[] = {
      {L"", ""},
      {L"plain ascii", "plain ascii"},
      {L"caf\u00e9", "caf\xC3\xA9"},                    // two bytes
      {L"\u20ac \u4e2d", "\xE2\x82\xAC \xE4\xB8\xAD"},  // three bytes
      {L"\U0001F600", "\xF0\x9F\x98\x80"},              // four bytes, outside the BMP
      {L"\U00010348x\U0010FFFF", "\xF0\x90\x8D\x88x\xF4\x8F\xBF\xBF"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WideToUtf8String(row.wide), row.utf8) << row.utf8;
    EXPECT_EQ(Utf8ToWideString(row.utf8), row.wide) << row.utf8;
    EXPECT_EQ(Utf8ToWideString(WideToUtf8String(row.wide).c_str()), row.wide) << row.utf8;
  }
}

TEST(Utf8Conversion, InvalidUtf8GivesEmptyResults) {
  const ScopedLocaleEnvironment environment(kUtf8);
  const char* const invalid[] = {
      "\x80"
      "abc",            // leading continuation byte
      "\xBF",           // lone continuation byte
      "ab\xE2\x82",     // truncated three-byte sequence
      "ab\xC3",         // truncated two-byte sequence
      "\xF0\x9F\x98x",  // four-byte sequence cut by an ASCII byte
      "\xC0\xAF",       // '/' in a non-shortest form
      "a\xC0\x80z",     // NUL in a non-shortest form
      "\xE0\x80\xAF",   // '/' in three bytes
      "\xF0\x80\x80\xAF",  // '/' in four bytes
      "\xED\xA0\x80",   // an encoded surrogate
      "\xF4\x90\x80\x80",  // 0x110000, above the last code point
      "\xF8\x88\x80\x80\x80",  // the old five-byte form
  };
  for (const char* text : invalid) {
    EXPECT_EQ(Utf8ToWideString(text), L"") << ::testing::PrintToString(text);
    EXPECT_EQ(Utf8ToLocalString(text), "") << ::testing::PrintToString(text);
  }
}

TEST(Utf8Conversion, WideTextThatIsNoUnicodeGivesAnEmptyResult) {
  const wchar_t* const invalid[] = {
      L"a\xD800",  // a lone surrogate
      L"\xDFFF",
      L"a\x110000",  // above the last code point
      L"\x7FFFFFFF",
  };
  for (const wchar_t* text : invalid) {
    EXPECT_EQ(WideToUtf8String(text), "") << ::testing::PrintToString(std::wstring(text));
  }
  const wchar_t negative[] = {L'a', static_cast<wchar_t>(0x80000000), L'\0'};
  EXPECT_EQ(WideToUtf8String(negative), "");
}

TEST(Utf8Conversion, NullSourcesGiveEmptyResults) {
  const ScopedLocaleEnvironment environment(kUtf8);
  EXPECT_EQ(Utf8ToWideString(nullptr), L"");
  EXPECT_EQ(WideToUtf8String(nullptr), "");
  EXPECT_EQ(Utf8ToLocalString(nullptr), "");
  EXPECT_EQ(LocalToUtf8String(nullptr), "");
}

}  // namespace

namespace {

// The encoder converts whole texts into storage sized by its bound, or
// nothing, in the locale chosen when it was made.
TEST(LocalTextEncoder, WholeTextOrNothing) {
  const struct {
    const char* locale;
    const wchar_t* text;
    long expected;  // bytes, or -1
    std::string bytes;
  } cases[] = {
      {"C.UTF-8", L"ab\u00e9", 4, "ab\xC3\xA9"},
      {"C.UTF-8", L"", 0, ""},
      {"C", L"ab\u00e9", -1, ""},
      {"no-such-locale", L"ab", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const LocalTextEncoder encoder(c.locale);
    const size_t length = std::wcslen(c.text);
    std::string out(encoder.Bound(length), '\0');
    const long written = encoder.Convert(c.text, length, out.data());
    EXPECT_EQ(written, c.expected);
    if (written >= 0) {
      EXPECT_EQ(out.substr(0, static_cast<size_t>(written)), c.bytes);
    }
  }
}

// The encoder holds the locale it chose: conversions of the same thread in
// another locale, and one whose locale cannot be built, leave it converting
// as before.
TEST(LocalTextEncoder, KeepsItsLocaleThroughOtherConversions) {
  const LocalTextEncoder encoder("C.UTF-8");
  ASSERT_TRUE(encoder.Ok());
  std::string other;
  EXPECT_EQ(WideToLocalString(L"x", other, "C"), 2);
  EXPECT_EQ(WideToLocalString(L"x", other, "no-such-locale"), 0);
  std::string out(encoder.Bound(3), '\0');
  EXPECT_EQ(encoder.Convert(L"ab\u00e9", 3, out.data()), 4);
  EXPECT_EQ(out.substr(0, 4), "ab\xC3\xA9");
}

}  // namespace
