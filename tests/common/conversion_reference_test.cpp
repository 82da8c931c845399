// The text conversions of common/text_conversion.h against glibc's iconv,
// over the classic UTF-8 decoder stress cases and random text, in the
// locales C.UTF-8 (iconv's UTF-8) and C (iconv's ANSI_X3.4-1968).
// iconv decodes and encodes; the header adds two rules of its own on top,
// which the expectations apply: wide text holds Unicode scalar values only,
// and tag characters are left out where the charset lacks them.
#include <algorithm>
#include <cwchar>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text_conversion.h"
#include "tests/support/iconv_reference.h"
#include "tests/support/reference_run.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/utf8_stress.h"

namespace {

using test_support::Escaped;
using test_support::FromWideBytes;
using test_support::Iconv;
using test_support::IconvResult;
using test_support::ReferenceRun;
using test_support::WideBytes;

struct Locale {
  const char* name;     // for the conversions
  const char* charset;  // for iconv
  bool utf8;
};

// The most bytes glibc writes for one character (the old six-byte form).
constexpr size_t kLongestSequence = 6;

const Locale kLocales[] = {{"C.UTF-8", "UTF-8", true}, {"C", "ANSI_X3.4-1968", false}};

bool IsScalarValue(wchar_t c) {
  return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

size_t FirstNonScalar(const std::wstring& text) {
  const auto bad = std::find_if_not(text.begin(), text.end(), IsScalarValue);
  return static_cast<size_t>(bad - text.begin());
}

bool IsTag(wchar_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
}

// What a conversion should give: the converted text before the point where
// it stopped, and whether it stopped at something it must refuse (an
// invalid sequence, a character the charset lacks, no scalar value).
template <typename CharT>
struct Expected {
  std::basic_string<CharT> text;
  bool refused;
  // Local text only: nothing but an incomplete sequence was there to read.
  bool onlyIncomplete;
  // Wide text only: the bytes of each converted character, for cuts.
  std::vector<size_t> characterEnds;
};

Expected<wchar_t> Decode(const Locale& locale, const std::string& bytes) {
  const IconvResult result = Iconv("WCHAR_T", locale.charset, bytes);
  std::wstring text = FromWideBytes(result.output);
  const size_t bad = FirstNonScalar(text);
  const bool refused = result.ending == IconvResult::kInvalid || bad < text.size();
  text.resize(std::min(bad, text.size()));
  const bool onlyIncomplete =
      !refused && text.empty() && result.ending == IconvResult::kIncomplete;
  return {text, refused, onlyIncomplete, {}};
}

Expected<char> Encode(const Locale& locale, std::wstring text) {
  if (!locale.utf8) {
    text.erase(std::remove_if(text.begin(), text.end(), IsTag), text.end());
  }
  const size_t bad = FirstNonScalar(text);
  Expected<char> expected{"", bad < text.size(), false, {}};
  for (size_t i = 0; i < bad; ++i) {
    const IconvResult one = Iconv(locale.charset, "WCHAR_T", WideBytes(text.substr(i, 1)));
    if (one.ending != IconvResult::kWhole) {
      expected.refused = true;
      break;
    }
    expected.text += one.output;
    expected.characterEnds.push_back(expected.text.size());
  }
  return expected;
}

bool ResultIn(int result, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), result) != allowed.end();
}

// The string form: the whole text, or 0 and an empty string.
template <typename CharT>
bool StringFormAgrees(const Expected<CharT>& expected, int result,
                      const std::basic_string<CharT>& out) {
  if (expected.refused || expected.onlyIncomplete) {
    return result == 0 && out.empty();
  }
  return result == static_cast<int>(expected.text.size()) + 1 && out == expected.text;
}

// A buffer form of size elements: what fits of the text, cut at a whole
// character, and the result the header lists for it.
template <typename CharT>
bool BufferFormAgrees(const Expected<CharT>& expected, const std::vector<size_t>& ends,
                      size_t size, int result, const std::basic_string<CharT>& stored) {
  size_t fits = 0;
  for (const size_t end : ends) {
    if (end > size - 1) {
      break;
    }
    fits = end;
  }
  if (stored != expected.text.substr(0, fits)) {
    return false;
  }
  const int cutResult = static_cast<int>(fits) + 1;
  if (fits < expected.text.size()) {  // cut by the buffer
    return fits == 0 ? ResultIn(result, {0, 1}) : result == cutResult;
  }
  if (expected.refused) {
    // Whether the facet meets the refused character in a buffer without
    // room for one more character is its own choice; with room it must.
    const size_t oneCharacter = sizeof(CharT) == 1 ? kLongestSequence : 1;
    if (size - 1 - fits >= oneCharacter) {
      return result == 2;
    }
    return fits == 0 ? ResultIn(result, {0, 1, 2}) : ResultIn(result, {2, cutResult});
  }
  return fits == 0 ? ResultIn(result, {0, 1}) : result == cutResult;
}

std::vector<size_t> EveryElement(size_t length) {
  std::vector<size_t> ends;
  for (size_t end = 1; end <= length; ++end) {
    ends.push_back(end);
  }
  return ends;
}

void CompareLocalText(ReferenceRun& run, const Locale& locale, const std::string& bytes,
                      size_t smallSize) {
  const Expected<wchar_t> expected = Decode(locale, bytes);
  const std::string where = std::string(locale.name) + ", " + Escaped(bytes);

  std::wstring out = L"old";
  const int result = LocalToWideString(bytes.c_str(), out, locale.name);
  run.CheckLazy(StringFormAgrees(expected, result, out), [&] {
    return "LocalToWideString(" + where + ") = " + std::to_string(result) + " " + Escaped(out) +
           ", iconv " + Escaped(expected.text) + (expected.refused ? " refused" : "");
  });

  const std::vector<size_t> ends = EveryElement(expected.text.size());
  for (const size_t size : {bytes.size() + 1, smallSize}) {
    std::vector<wchar_t> dest(size + 1, L'#');
    const int bufferResult =
        LocalToWideBuffer(bytes.c_str(), dest.data(), static_cast<int>(size), locale.name);
    const std::wstring stored(dest.data());
    const bool intact = dest[size] == L'#' && dest[size - 1] == L'\0';
    run.CheckLazy(intact && BufferFormAgrees(expected, ends, size, bufferResult, stored), [&] {
      return "LocalToWideBuffer(" + where + ", size " + std::to_string(size) + ") = " +
             std::to_string(bufferResult) + " " + Escaped(stored) + ", iconv " +
             Escaped(expected.text) + (expected.refused ? " refused" : "");
    });
  }
}

void CompareWideText(ReferenceRun& run, const Locale& locale, const std::wstring& text,
                     size_t smallSize) {
  const Expected<char> expected = Encode(locale, text);
  const std::string where = std::string(locale.name) + ", " + Escaped(text);

  std::string out = "old";
  const int result = WideToLocalString(text.c_str(), out, locale.name);
  run.CheckLazy(StringFormAgrees(expected, result, out), [&] {
    return "WideToLocalString(" + where + ") = " + std::to_string(result) + " " + Escaped(out) +
           ", iconv " + Escaped(expected.text) + (expected.refused ? " refused" : "");
  });

  for (const size_t size : {text.size() * 6 + 1, smallSize}) {
    std::vector<char> dest(size + 1, '#');
    const int bufferResult =
        WideToLocalBuffer(text.c_str(), dest.data(), static_cast<int>(size), locale.name);
    const std::string stored(dest.data());
    const bool intact = dest[size] == '#' && dest[size - 1] == '\0';
    // An empty text is 0, not a cut.
    const bool agrees = expected.text.empty() && !expected.refused
                            ? bufferResult == 0 && stored.empty()
                            : BufferFormAgrees(expected, expected.characterEnds, size,
                                               bufferResult, stored);
    run.CheckLazy(intact && agrees, [&] {
      return "WideToLocalBuffer(" + where + ", size " + std::to_string(size) + ") = " +
             std::to_string(bufferResult) + " " + Escaped(stored) + ", iconv " +
             Escaped(expected.text) + (expected.refused ? " refused" : "");
    });
  }
}

// The UTF-8 functions: strict UTF-8, which iconv reads and writes except
// for values beyond 0x10FFFF; the environment's locale is env.
void CompareUtf8(ReferenceRun& run, const Locale& env, const std::string& bytes,
                 const std::wstring& text) {
  const IconvResult read = Iconv("WCHAR_T", "UTF-8", bytes);
  const std::wstring decoded = FromWideBytes(read.output);
  const bool valid = read.ending == IconvResult::kWhole && FirstNonScalar(decoded) == decoded.size();
  const std::wstring wide = Utf8ToWideString(bytes.c_str());
  run.CheckLazy(wide == (valid ? decoded : L""), [&] {
    return "Utf8ToWideString(" + Escaped(bytes) + ") = " + Escaped(wide) + ", iconv " +
           Escaped(decoded) + (valid ? "" : " refused");
  });

  const std::string utf8 = WideToUtf8String(text.c_str());
  const bool scalar = FirstNonScalar(text) == text.size();
  const std::string written = scalar ? Iconv("UTF-8", "WCHAR_T", WideBytes(text)).output : "";
  run.CheckLazy(utf8 == written, [&] {
    return "WideToUtf8String(" + Escaped(text) + ") = " + Escaped(utf8) + ", iconv " +
           Escaped(written);
  });

  // Through the environment's locale.
  const Expected<char> local = Encode(env, valid ? decoded : L"");
  const std::string toLocal = Utf8ToLocalString(bytes.c_str());
  const std::string expectedLocal = valid && !local.refused ? local.text : "";
  run.CheckLazy(toLocal == expectedLocal, [&] {
    return std::string("Utf8ToLocalString(") + env.name + ", " + Escaped(bytes) + ") = " +
           Escaped(toLocal) + ", iconv " + Escaped(expectedLocal);
  });
  const Expected<wchar_t> fromLocal = Decode(env, bytes);
  const std::string toUtf8 = LocalToUtf8String(bytes.c_str());
  const std::string expectedUtf8 = fromLocal.refused || fromLocal.onlyIncomplete
                                       ? ""
                                       : Iconv("UTF-8", "WCHAR_T", WideBytes(fromLocal.text)).output;
  run.CheckLazy(toUtf8 == expectedUtf8, [&] {
    return std::string("LocalToUtf8String(") + env.name + ", " + Escaped(bytes) + ") = " +
           Escaped(toUtf8) + ", iconv " + Escaped(expectedUtf8);
  });
}

// The wide text of the bytes where iconv reads them whole, else random.
std::wstring WideCounterpart(ReferenceRun& run, const std::string& bytes) {
  const IconvResult read = Iconv("WCHAR_T", "UTF-8", bytes);
  if (read.ending == IconvResult::kWhole) {
    return FromWideBytes(read.output);
  }
  return test_support::RandomWideText(run.Random(), 40);
}

TEST(ConversionReference, AgreesWithIconv) {
  ReferenceRun run("ConversionReference");
  const std::vector<std::string> stress = test_support::Utf8StressCases();
  const auto compareAll = [&](const std::string& bytes, const std::wstring& text) {
    for (const Locale& env : kLocales) {
      const test_support::ScopedLocaleEnvironment environment(env.name);
      CompareUtf8(run, env, bytes, text);
    }
    const test_support::ScopedLocaleEnvironment environment("C.UTF-8");
    for (const Locale& locale : kLocales) {
      CompareLocalText(run, locale, bytes, static_cast<size_t>(run.Between(1, 40)));
      CompareWideText(run, locale, text, static_cast<size_t>(run.Between(1, 40)));
    }
  };
  for (const std::string& bytes : stress) {
    compareAll(bytes, WideCounterpart(run, bytes));
  }
  while (run.TimeLeft()) {
    std::string bytes = test_support::RandomUtf8Text(run.Random(), 40, stress);
    std::wstring text = test_support::RandomWideText(run.Random(), 40);
    if (run.Between(0, 3) == 0) {
      // Around the 32 characters that once were a converter's chunk.
      const size_t run32 = static_cast<size_t>(run.Between(28, 70));
      bytes = run.Between(0, 1) == 0 ? std::string(run32, 'a') + bytes
                                     : test_support::RandomChunkEdgeText(run.Random(), 32);
      text = std::wstring(run32, L'a') + text;
    }
    compareAll(bytes, run.Between(0, 1) == 0 ? text : WideCounterpart(run, bytes));
  }
  EXPECT_EQ(run.Mismatches(), 0u) << run.Summary();
  std::cout << run.Summary() << std::endl;
}

}  // namespace
