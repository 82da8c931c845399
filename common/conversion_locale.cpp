#include "common/conversion_locale.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

extern char** environ;

namespace text_conversion_detail {

namespace {

// The locale variables of the environment as they are now ("LANG=...",
// "LC_...=..."), which decide what the locale named "" is.
std::string LocaleVariables() {
  std::string variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_", 3) == 0 || std::strncmp(*entry, "LANG=", 5) == 0) {
      variables.append(*entry).push_back('\n');
    }
  }
  return variables;
}

// Builds the locale named name, or takes the one this thread built last
// under the same key. Building a locale loads its data from disk, which
// costs far more than a conversion; a locale that cannot be built throws
// every time, as building it afresh would.
std::locale CachedLocale(std::optional<std::locale>& cached, std::string& cachedKey,
                         const std::string& key, const char* name) {
  if (!cached || key != cachedKey) {
    cached.reset();
    cached.emplace(name);
    cachedKey = key;
  }
  return *cached;
}

bool IsTagCharacter(wchar_t c) {
  return c >= 0xE0000 && c <= 0xE007F;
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

}  // namespace

std::locale ChooseLocale(const char* localeName) {
  thread_local std::optional<std::locale> environment;
  thread_local std::string environmentKey;
  std::locale locale = CachedLocale(environment, environmentKey, LocaleVariables(), "");
  // The name "" is the environment's locale, just built under the key of
  // the locale variables; kept under its name it would outlive a change of
  // those variables.
  if (localeName != nullptr && *localeName != '\0') {
    thread_local std::optional<std::locale> named;
    thread_local std::string namedKey;
    locale = CachedLocale(named, namedKey, localeName, localeName);
  }
  return locale;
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

}  // namespace text_conversion_detail
