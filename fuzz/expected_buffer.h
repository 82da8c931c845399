// What a destination buffer must hold after a call of a bounded string or
// conversion function, element by element, including the guard elements
// that follow the size the function was given and that it must never write.
#pragma once

#include <cstddef>
#include <vector>

#include "fuzz/fuzz_check.h"

// Guard elements after every destination: a write past the size lands there.
inline constexpr size_t kGuardElements = 16;

template <typename CharT>
class ExpectedBuffer {
public:
  // Starts from the buffer as it was before the call: everything unchanged.
  explicit ExpectedBuffer(const std::vector<CharT>& before)
      : m_elements(before), m_prescribed(before.size(), true) {}

  void Set(size_t index, CharT value) {
    m_elements[index] = value;
    m_prescribed[index] = true;
  }
  // Elements [first, last) may hold anything afterwards.
  void Free(size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      m_prescribed[i] = false;
    }
  }
  // Every prescribed element of actual has its prescribed value.
  void Check(const std::vector<CharT>& actual) const {
    FUZZ_CHECK(actual.size() == m_elements.size());
    for (size_t i = 0; i < actual.size(); ++i) {
      FUZZ_CHECK(!m_prescribed[i] || actual[i] == m_elements[i]);
    }
  }

private:
  std::vector<CharT> m_elements;
  std::vector<bool> m_prescribed;
};
