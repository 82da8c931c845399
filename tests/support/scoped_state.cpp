#include "tests/support/scoped_state.h"

#include <sys/stat.h>

#include <filesystem>

namespace test_support {

namespace fs = std::filesystem;

ScopedChdir::ScopedChdir(const std::string& directory) : m_previous(fs::current_path()) {
  fs::current_path(directory);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  fs::current_path(m_previous, ignored);
}

ScopedUmask::ScopedUmask(mode_t mask) : m_previous(umask(mask)) {}

ScopedUmask::~ScopedUmask() {
  umask(m_previous);
}

}  // namespace test_support
