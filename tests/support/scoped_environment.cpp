#include "tests/support/scoped_environment.h"

#include <cstdlib>

namespace test_support {

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
  if (const char* previous = std::getenv(name)) {
    m_previous = previous;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (m_previous) {
    setenv(m_name.c_str(), m_previous->c_str(), 1);
  } else {
    unsetenv(m_name.c_str());
  }
}

ScopedLocaleEnvironment::ScopedLocaleEnvironment(const char* localeName) {
  m_variables.emplace_back("LC_ALL", localeName);
  if (localeName != nullptr) {
    return;
  }
  for (const char* name : {"LANG", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE",
                           "LC_MONETARY", "LC_MESSAGES"}) {
    m_variables.emplace_back(name, nullptr);
  }
}

}  // namespace test_support
