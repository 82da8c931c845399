// Sets environment variables for the life of an object, so a test can choose
// the locale that std::locale("") builds (it reads LC_ALL, LC_CTYPE and LANG
// on every call). Other helpers are listed in tests/support/test_support.h.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace test_support {

// Sets name to value, or removes it when value is null; restores the
// previous state on destruction. Not for use while other threads run.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::string m_name;
  std::optional<std::string> m_previous;
};

// Fixes the environment's locale whatever the test runner set: LC_ALL set
// to localeName, which overrides every other locale variable; or, for a null
// localeName, LANG and every LC_ variable removed, so the environment's
// locale is "C".
class ScopedLocaleEnvironment {
public:
  explicit ScopedLocaleEnvironment(const char* localeName);

private:
  std::deque<ScopedEnvironment> m_variables;
};

}  // namespace test_support
