// Process state changed for the life of an object and put back afterwards:
// the working directory and the file-creation mask. Environment variables
// are tests/support/scoped_environment.h.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

// Makes directory the working directory; the previous one comes back on
// destruction. Throws std::filesystem::filesystem_error when either change
// fails on construction.
class ScopedChdir {
public:
  explicit ScopedChdir(const std::string& directory);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
  std::string m_previous;
};

// Sets the file-creation mask; the previous one comes back on destruction.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t m_previous;
};

}  // namespace test_support
