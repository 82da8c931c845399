#include "common/conversion_locale.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

extern char** environ;

namespace text_conversion_detail {

namespace {

bool IsLocaleVariable(const char* entry) {
  return std::strncmp(entry, "LC_", 3) == 0 || std::strncmp(entry, "LANG=", 5) == 0;
}

// The locale variables of the environment as they are now ("LANG=...",
// "LC_...=...", each ended by '\n'), which decide what the locale named ""
// is.
std::string LocaleVariables() {
  std::string variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (IsLocaleVariable(*entry)) {
      variables.append(*entry).push_back('\n');
    }
  }
  return variables;
}

// Whether LocaleVariables() would give key. Asked before every conversion,
// so it compares in place instead of building the text.
bool LocaleVariablesAre(const std::string& key) {
  size_t position = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!IsLocaleVariable(*entry)) {
      continue;
    }
    const size_t length = std::strlen(*entry);
    if (key.size() - position < length + 1 || key.compare(position, length, *entry) != 0 ||
        key[position + length] != '\n') {
      return false;
    }
    position += length + 1;
  }
  return position == key.size();
}

bool IsTagCharacter(wchar_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
}

bool IsNoScalarValue(wchar_t c) {
  return !IsScalarValue(c);
}

bool IsAscii(wchar_t c) {
  return static_cast<unsigned long>(c) < 0x80;
}

// Whether the facet converts a letter and a tag character to the letter
// alone. The letter comes first, so that the call has output and cannot
// meet the abort.
bool LeavesOutTagCharacters(const WideCodecvt& facet) {
  const wchar_t probe[] = {L'a', static_cast<wchar_t>(0xE0041)};
  char converted[16];
  std::mbstate_t state{};
  const wchar_t* probeNext = probe;
  char* convertedNext = converted;
  const std::codecvt_base::result result =
      facet.out(state, probe, probe + 2, probeNext, converted, converted + sizeof converted,
                convertedNext);
  return result == std::codecvt_base::ok && convertedNext == converted + 1;
}

// Whether the facet converts the characters 1 to 0x7F, in one call from the
// initial state, to the same bytes.
bool KeepsAscii(const WideCodecvt& facet) {
  wchar_t ascii[0x7F];
  char expected[0x7F];
  for (int c = 1; c <= 0x7F; ++c) {
    ascii[c - 1] = static_cast<wchar_t>(c);
    expected[c - 1] = static_cast<char>(c);
  }
  std::string converted(sizeof ascii / sizeof ascii[0] * std::max(1, facet.max_length()), '\0');
  std::mbstate_t state{};
  const wchar_t* asciiNext = ascii;
  char* convertedNext = converted.data();
  const std::codecvt_base::result result =
      facet.out(state, std::begin(ascii), std::end(ascii), asciiNext, converted.data(),
                converted.data() + converted.size(), convertedNext);
  return result == std::codecvt_base::ok && asciiNext == std::end(ascii) &&
         convertedNext == converted.data() + sizeof expected &&
         std::memcmp(converted.data(), expected, sizeof expected) == 0;
}

// The thread's last locale of one kind, shared with the callers that hold it.
using CachedLocale = std::shared_ptr<const ConversionLocale>;

// Builds the locale named name into cached under key. Building a locale
// loads its data from disk, which costs far more than a conversion; a
// locale that cannot be built throws every time, as building it afresh
// would, and leaves cached empty. Callers holding the old object keep it.
void BuildLocale(CachedLocale& cached, std::string& cachedKey, std::string key,
                 const char* name) {
  cached.reset();
  std::locale locale(name);
  const WideCodecvt& facet = std::use_facet<WideCodecvt>(locale);
  const bool keepsAscii = KeepsAscii(facet);
  cached = std::make_shared<const ConversionLocale>(
      ConversionLocale{std::move(locale), &facet, keepsAscii});
  cachedKey = std::move(key);
}

}  // namespace

std::shared_ptr<const ConversionLocale> ChooseConversionLocale(const char* localeName) {
  thread_local CachedLocale environment;
  thread_local std::string environmentKey;
  if (!environment || !LocaleVariablesAre(environmentKey)) {
    BuildLocale(environment, environmentKey, LocaleVariables(), "");
  }
  // The name "" is the environment's locale, just built under the key of
  // the locale variables; kept under its name it would outlive a change of
  // those variables.
  if (localeName == nullptr || *localeName == '\0') {
    return environment;
  }
  thread_local CachedLocale named;
  thread_local std::string namedKey;
  if (!named || namedKey != localeName) {
    BuildLocale(named, namedKey, localeName, localeName);
  }
  return named;
}

std::locale ChooseLocale(const char* localeName) {
  return ChooseConversionLocale(localeName)->locale;
}

bool IsScalarValue(wchar_t c) {
  return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

std::wstring FacetInput(std::wstring text, const WideCodecvt& facet) {
  if (std::any_of(text.begin(), text.end(), IsTagCharacter) && LeavesOutTagCharacters(facet)) {
    text.erase(std::remove_if(text.begin(), text.end(), IsTagCharacter), text.end());
  }
  return text;
}

std::string FacetInput(std::string text, const WideCodecvt& /*facet*/) {
  return text;
}

size_t LocalBytesBound(const ConversionLocale& locale, size_t length) {
  return length * static_cast<size_t>(std::max(1, locale.facet->max_length()));
}

long WideToLocalBytes(const ConversionLocale& locale, const wchar_t* src, size_t length,
                      char* dest) {
  const wchar_t* const end = src + length;
  if (locale.keepsAscii && std::all_of(src, end, IsAscii)) {
    std::transform(src, end, dest, [](wchar_t c) { return static_cast<char>(c); });
    return static_cast<long>(length);
  }
  if (std::any_of(src, end, IsNoScalarValue)) {
    return -1;
  }
  // The facet is called once for the whole text, so the same rules hold as
  // for FacetInput's callers: no call is left with tag characters alone.
  std::wstring withoutTags;
  if (std::any_of(src, end, IsTagCharacter)) {
    withoutTags = FacetInput(std::wstring(src, end), *locale.facet);
    src = withoutTags.data();
    length = withoutTags.size();
  }
  if (length == 0) {
    return 0;
  }
  std::mbstate_t state{};
  const wchar_t* srcNext = src;
  char* destNext = dest;
  const std::codecvt_base::result result =
      locale.facet->out(state, src, src + length, srcNext, dest,
                        dest + LocalBytesBound(locale, length), destNext);
  if (result != std::codecvt_base::ok || srcNext != src + length) {
    return -1;
  }
  return destNext - dest;
}

long LocalToWideChars(const ConversionLocale& locale, const char* src, size_t length,
                      wchar_t* dest) {
  if (length == 0) {
    return 0;
  }
  // One call over the whole text: the facet stops short of an incomplete
  // sequence at the end (partial) and that is the only way it stops short,
  // since dest has room for every character.
  std::mbstate_t state{};
  const char* srcNext = src;
  wchar_t* destNext = dest;
  const std::codecvt_base::result result =
      locale.facet->in(state, src, src + length, srcNext, dest, dest + length, destNext);
  if (result == std::codecvt_base::error || destNext == dest ||
      std::any_of(dest, destNext, IsNoScalarValue)) {
    return -1;
  }
  return destNext - dest;
}

}  // namespace text_conversion_detail
