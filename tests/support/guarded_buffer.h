// A destination buffer for bounded string and conversion functions: the
// size the function is given, followed by guard elements it must never
// write. Both are filled with one value at the start, so a test sees what
// was written and whether anything landed past the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// Guard elements after every destination: a write past the size lands there.
inline constexpr size_t kGuardElements = 16;

template <typename CharT>
class GuardedBuffer {
public:
  // size elements for the function and kGuardElements after them, all
  // holding fill.
  GuardedBuffer(size_t size, CharT fill)
      : m_size(size), m_fill(fill), m_elements(size + kGuardElements, fill) {}

  // The destination to hand to the function, and its size.
  CharT* Data() { return m_elements.data(); }
  size_t Size() const { return m_size; }
  CharT Fill() const { return m_fill; }

  // The size elements as they are now.
  std::basic_string<CharT> Contents() const {
    return std::basic_string<CharT>(m_elements.data(), m_size);
  }
  // The guard elements as they are now.
  std::basic_string<CharT> Guard() const {
    return std::basic_string<CharT>(m_elements.data() + m_size, kGuardElements);
  }
  // Whether every guard element still holds the fill.
  bool GuardIntact() const { return Guard() == std::basic_string<CharT>(kGuardElements, m_fill); }
  // Every element, the guard included.
  const std::vector<CharT>& Elements() const { return m_elements; }

private:
  size_t m_size;
  CharT m_fill;
  std::vector<CharT> m_elements;
};

}  // namespace test_support
