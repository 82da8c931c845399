// What a guarded destination (tests/support/guarded_buffer.h) must hold
// after a call of a bounded string or conversion function, element by
// element, including the guard elements that follow the size the function
// was given and that it must never write.
#pragma once

#include <cstddef>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/guarded_buffer.h"

using test_support::GuardedBuffer;
using test_support::kGuardElements;

template <typename CharT>
class ExpectedBuffer {
public:
  // Starts from the buffer as it was before the call: everything unchanged.
  explicit ExpectedBuffer(const GuardedBuffer<CharT>& before)
      : m_elements(before.Elements()), m_prescribed(m_elements.size(), true) {}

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
  // Every prescribed element of actual, guard included, has its prescribed value.
  void Check(const GuardedBuffer<CharT>& actual) const {
    const std::vector<CharT>& elements = actual.Elements();
    FUZZ_CHECK(elements.size() == m_elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
      FUZZ_CHECK(!m_prescribed[i] || elements[i] == m_elements[i]);
    }
  }

private:
  std::vector<CharT> m_elements;
  std::vector<bool> m_prescribed;
};
