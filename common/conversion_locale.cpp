#include "common/conversion_locale.h"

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

}  // namespace

std::locale ChooseLocale(const char* localeName) {
  thread_local std::optional<std::locale> environment;
  thread_local std::string environmentKey;
  std::locale locale = CachedLocale(environment, environmentKey, LocaleVariables(), "");
  if (localeName != nullptr) {
    thread_local std::optional<std::locale> named;
    thread_local std::string namedKey;
    locale = CachedLocale(named, namedKey, localeName, localeName);
  }
  return locale;
}

}  // namespace text_conversion_detail
