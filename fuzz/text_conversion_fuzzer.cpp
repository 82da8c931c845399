// Drives the conversions of common/text_conversion.h with random wide,
// local and UTF-8 text under a random environment locale and locale name,
// and checks them against the header and against each other:
//  - a buffer form never writes past its size, leaves a locale failure
//    untouched, and otherwise holds a terminated, whole-character prefix of
//    what the string form gives, cut only where the next character did not
//    fit, with the result the header lists for it;
//  - local text round-trips through the string forms, which, like the
//    UTF-8 functions, take and give Unicode scalar values only;
//  - UTF-8 is strict both ways: WideToUtf8String encodes exactly the wide
//    texts made of Unicode scalar values, as the glibc UTF-8 locale does,
//    and Utf8ToWideString gives them back; it accepts nothing else;
//  - nothing is thrown (the functions are noexcept: an escaping exception
//    terminates the run).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "fuzz/expected_buffer.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr const char* kUtf8Locale = "C.UTF-8";
constexpr const char* kMissingLocale = "xx_XX.NOPE";
constexpr int kMaxBufferSize = 48;
constexpr size_t kMaxTextLength = 40;

// The environment's locale: LC_ALL unset (the C locale, since the
// initialisation removed every other locale variable) or set to one of
// these. A missing one makes every conversion that takes a locale fail.
const char* const kEnvironments[] = {nullptr, "C", kUtf8Locale, kMissingLocale};
// The locale name passed to the conversions.
const char* const kNames[] = {nullptr, "C", "POSIX", kUtf8Locale, kMissingLocale};

struct Locale {
  const char* environment;
  const char* name;

  bool Broken() const {
    return (environment != nullptr && std::strcmp(environment, kMissingLocale) == 0) ||
           (name != nullptr && std::strcmp(name, kMissingLocale) == 0);
  }
  bool EnvironmentIsUtf8() const {
    return environment != nullptr && std::strcmp(environment, kUtf8Locale) == 0;
  }
  bool IsUtf8() const {
    return name == nullptr ? EnvironmentIsUtf8() : std::strcmp(name, kUtf8Locale) == 0;
  }
  bool EnvironmentBroken() const { return Locale{environment, nullptr}.Broken(); }
};

bool IsScalarValue(wchar_t c) {
  return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool AllScalarValues(const std::wstring& text) {
  return std::all_of(text.begin(), text.end(), IsScalarValue);
}

// What a locale keeps of wide text: glibc drops the Unicode tag characters
// (U+E0000 to U+E007F) that a locale cannot represent instead of failing.
std::wstring Kept(const std::wstring& text, const Locale& locale) {
  if (locale.IsUtf8()) {
    return text;
  }
  std::wstring kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
               [](wchar_t c) { return c < 0xE0000 || c > 0xE007F; });
  return kept;
}

// Wide text with characters of every width, surrogates and values that are
// no characters at all.
std::wstring ConsumeWide(FuzzedDataProvider& input) {
  std::wstring text(input.ConsumeIntegralInRange<size_t>(0, kMaxTextLength), L'\0');
  for (wchar_t& c : text) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        c = input.ConsumeIntegralInRange<wchar_t>(1, 0x7F);
        break;
      case 1:
        c = input.ConsumeIntegralInRange<wchar_t>(0x80, 0xFFFF);
        break;
      case 2:
        c = input.ConsumeIntegralInRange<wchar_t>(0x10000, 0x10FFFF);
        break;
      default:
        c = input.ConsumeIntegral<wchar_t>();
        break;
    }
  }
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A buffer form's result when it stored nothing: 0 for an empty source,
// the facet's 0 or 1 when not even the first character fitted, 2 when it
// could not be converted.
bool IsEmptyResult(int result) {
  return result >= 0 && result <= 2;
}

// What a buffer form stored: its result and the text before the terminator.
template <typename CharT>
struct Stored {
  int result;
  std::basic_string<CharT> text;
};

// Runs convert on a guarded destination of size elements, filled with fill,
// and checks what every buffer form promises: a size of 0 or less, or a
// locale that cannot be built, gives 0 and writes nothing; otherwise the
// text ends in a terminator within size elements, zeros follow it up to
// there, and nothing beyond is written. Returns what was stored, or nothing
// in the first case.
template <typename CharT, typename Convert>
std::optional<Stored<CharT>> RunBufferForm(int size, const Locale& locale, CharT fill,
                                           Convert convert) {
  GuardedBuffer<CharT> dest(static_cast<size_t>(std::max(size, 0)), fill);
  ExpectedBuffer<CharT> expected(dest);
  const int result = convert(dest.Data());
  if (size <= 0 || locale.Broken()) {
    FUZZ_CHECK(result == 0);
    expected.Check(dest);
    return std::nullopt;
  }
  const size_t capacity = static_cast<size_t>(size) - 1;
  expected.Free(0, capacity + 1);
  expected.Check(dest);
  FUZZ_CHECK(dest.Data()[capacity] == CharT());
  std::basic_string<CharT> stored(dest.Data());
  FUZZ_CHECK(std::all_of(dest.Data() + stored.size(), dest.Data() + capacity + 1,
                         [](CharT c) { return c == CharT(); }));
  return Stored<CharT>{result, stored};
}

void CheckWideToLocalBuffer(const std::wstring& source, int size, const Locale& locale) {
  const auto call = RunBufferForm<char>(size, locale, '\xA5', [&](char* dest) {
    return WideToLocalBuffer(source.c_str(), dest, size, locale.name);
  });
  if (!call) {
    return;
  }
  const int result = call->result;
  const std::string& stored = call->text;
  const size_t capacity = static_cast<size_t>(size) - 1;

  const std::wstring text = source.c_str();
  const std::wstring kept = Kept(text, locale);
  // The stored bytes are whole characters: those that begin the text.
  const std::wstring storedCharacters = LocalToWideString(stored.c_str(), locale.name);
  FUZZ_CHECK(WideToLocalString(storedCharacters.c_str(), locale.name) == stored);
  FUZZ_CHECK(StartsWith(kept, storedCharacters));
  const std::wstring next = kept.substr(storedCharacters.size(), 1);

  std::string whole;
  if (WideToLocalString(text.c_str(), whole, locale.name) > 0) {
    FUZZ_CHECK(StartsWith(whole, stored));
    if (whole.size() <= capacity) {
      FUZZ_CHECK(stored == whole);
      FUZZ_CHECK(result == (whole.empty() ? 0 : static_cast<int>(whole.size()) + 1));
    } else {
      FUZZ_CHECK(stored.size() < whole.size());
      FUZZ_CHECK(stored.empty() ? (result == 0 || result == 1)
                                : result == static_cast<int>(stored.size()) + 1);
      // Cut only because the next character's bytes did not all fit.
      const std::string nextBytes = WideToLocalString(next.c_str(), locale.name);
      FUZZ_CHECK(nextBytes.size() > capacity - stored.size());
    }
    return;
  }
  // Some character cannot be represented: the text before it, or a cut
  // part of it, and 2 when the facet reached the character.
  FUZZ_CHECK(stored.empty() ? IsEmptyResult(result)
                            : result == 2 || result == static_cast<int>(stored.size()) + 1);
  if (result == 2 && stored.size() != 1) {
    std::string nextBytes;
    FUZZ_CHECK(WideToLocalString(next.c_str(), nextBytes, locale.name) == 0);
  }
}

void CheckLocalToWideBuffer(const std::string& source, int size, const Locale& locale) {
  const auto call = RunBufferForm<wchar_t>(size, locale, 0x5A5A, [&](wchar_t* dest) {
    return LocalToWideBuffer(source.c_str(), dest, size, locale.name);
  });
  if (!call) {
    return;
  }
  const int result = call->result;
  const std::wstring& stored = call->text;
  const size_t capacity = static_cast<size_t>(size) - 1;

  const std::string text = source.c_str();
  // The stored characters decode a leading part of the source.
  FUZZ_CHECK(StartsWith(text, WideToLocalString(stored.c_str(), locale.name)));

  std::wstring whole;
  if (LocalToWideString(text.c_str(), whole, locale.name) > 0) {
    FUZZ_CHECK(StartsWith(whole, stored));
    if (whole.size() <= capacity) {
      FUZZ_CHECK(stored == whole);
      FUZZ_CHECK(result == (whole.empty() ? 0 : static_cast<int>(whole.size()) + 1));
    } else {
      // One element per character: the cut is exactly at the capacity.
      FUZZ_CHECK(stored.size() == capacity);
      FUZZ_CHECK(stored.empty() ? (result == 0 || result == 1)
                                : result == static_cast<int>(stored.size()) + 1);
    }
    return;
  }
  FUZZ_CHECK(stored.empty() ? IsEmptyResult(result)
                            : result == 2 || result == static_cast<int>(stored.size()) + 1);
}

void CheckStringForms(const std::wstring& wide, const std::string& local, const Locale& locale) {
  std::string narrow = "untouched";
  const int narrowResult = WideToLocalString(wide.c_str(), narrow, locale.name);
  if (narrowResult == 0) {
    FUZZ_CHECK(narrow.empty());
  } else {
    FUZZ_CHECK(!locale.Broken());
    FUZZ_CHECK(AllScalarValues(wide.c_str()));
    FUZZ_CHECK(narrowResult == static_cast<int>(std::strlen(narrow.c_str())) + 1);
    FUZZ_CHECK(narrowResult == static_cast<int>(narrow.size()) + 1);
    // The locales used here encode each character they keep differently.
    FUZZ_CHECK(LocalToWideString(narrow.c_str(), locale.name) == Kept(wide.c_str(), locale));
  }

  std::wstring decoded = L"untouched";
  const int wideResult = LocalToWideString(local.c_str(), decoded, locale.name);
  if (wideResult == 0) {
    FUZZ_CHECK(decoded.empty());
  } else {
    FUZZ_CHECK(!locale.Broken());
    FUZZ_CHECK(AllScalarValues(decoded));
    FUZZ_CHECK(wideResult == static_cast<int>(std::wcslen(decoded.c_str())) + 1);
    FUZZ_CHECK(wideResult == static_cast<int>(decoded.size()) + 1);
    // Encoded again it gives the source, less an incomplete sequence that
    // ended it: up to five bytes, as the C library still reads the old
    // six-byte forms of UTF-8.
    const std::string text = local.c_str();
    const std::string again = WideToLocalString(decoded.c_str(), locale.name);
    FUZZ_CHECK(StartsWith(text, again) && text.size() - again.size() < 6);
  }
}

void CheckUtf8(const std::wstring& wide, const std::string& bytes, const Locale& locale) {
  const std::wstring text = wide.c_str();
  const std::string encoded = WideToUtf8String(text.c_str());
  if (AllScalarValues(text)) {
    FUZZ_CHECK(encoded.size() >= text.size());
    FUZZ_CHECK(Utf8ToWideString(encoded.c_str()) == text);
    if (!locale.EnvironmentBroken()) {
      FUZZ_CHECK(encoded == WideToLocalString(text.c_str(), kUtf8Locale));
    }
  } else {
    FUZZ_CHECK(encoded.empty());
  }

  const std::string source = bytes.c_str();
  const std::wstring decoded = Utf8ToWideString(source.c_str());
  if (!decoded.empty()) {
    // Only the shortest encoding of scalar values is UTF-8.
    FUZZ_CHECK(AllScalarValues(decoded));
    FUZZ_CHECK(WideToUtf8String(decoded.c_str()) == source);
  }
  if (!locale.EnvironmentBroken()) {
    // Whatever the UTF-8 locale reads in full (it refuses values beyond
    // 0x10FFFF as the UTF-8 functions do) is UTF-8 and must decode alike.
    std::wstring reference;
    if (LocalToWideString(source.c_str(), reference, kUtf8Locale) > 0 &&
        WideToLocalString(reference.c_str(), kUtf8Locale) == source) {
      FUZZ_CHECK(decoded == reference);
    }
  }

  // Through the environment's locale.
  const std::string local = Utf8ToLocalString(source.c_str());
  const std::string utf8 = LocalToUtf8String(source.c_str());
  if (locale.EnvironmentBroken()) {
    FUZZ_CHECK(local.empty() && utf8.empty());
  } else if (locale.EnvironmentIsUtf8()) {
    FUZZ_CHECK(local == (decoded.empty() ? std::string() : source));
    FUZZ_CHECK(decoded.empty() || utf8 == source);
  } else {
    const bool ascii = std::all_of(source.begin(), source.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    FUZZ_CHECK(local == (ascii ? source : std::string()));
    FUZZ_CHECK(utf8 == (ascii ? source : std::string()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Only LC_ALL, set per input, may choose the environment's locale.
  std::vector<std::string> names;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "LANG" || name.compare(0, 3, "LC_") == 0) {
      names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    unsetenv(name.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const Locale locale{input.PickValueInArray(kEnvironments), input.PickValueInArray(kNames)};
  if (locale.environment == nullptr) {
    unsetenv("LC_ALL");
  } else {
    setenv("LC_ALL", locale.environment, 1);
  }
  const int bufferSize = input.ConsumeIntegralInRange(-2, kMaxBufferSize);
  const std::wstring wide = ConsumeWide(input);
  const std::string bytes = input.ConsumeRandomLengthString(4 * kMaxTextLength);

  CheckWideToLocalBuffer(wide, bufferSize, locale);
  CheckLocalToWideBuffer(bytes, bufferSize, locale);
  CheckStringForms(wide, bytes, locale);
  CheckUtf8(wide, bytes, locale);
  return 0;
}
