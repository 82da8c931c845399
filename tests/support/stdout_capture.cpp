#include "tests/support/stdout_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace test_support {

StdoutCapture::StdoutCapture()
    : m_file(memfd_create("test-stdout", MFD_CLOEXEC)), m_saved(dup(STDOUT_FILENO)) {
  // Appending, the stream's writes follow each truncation by Take.
  if (m_file < 0 || m_saved < 0 || fcntl(m_file, F_SETFL, O_APPEND) != 0 ||
      std::fflush(stdout) != 0 || dup2(m_file, STDOUT_FILENO) != STDOUT_FILENO) {
    const int error = errno;
    if (m_file >= 0) {
      close(m_file);
    }
    if (m_saved >= 0) {
      close(m_saved);
    }
    throw std::runtime_error(std::string("cannot capture standard output: ") +
                             std::strerror(error));
  }
}

StdoutCapture::~StdoutCapture() {
  Finish();
}

std::string StdoutCapture::Read() const {
  std::fflush(stdout);
  std::string text;
  char chunk[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(m_file, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}

std::string StdoutCapture::Take() {
  if (m_file < 0) {
    return "";
  }
  const std::string text = Read();
  if (ftruncate(m_file, 0) != 0) {
    throw std::runtime_error(std::string("cannot empty the capture: ") + std::strerror(errno));
  }
  return text;
}

std::string StdoutCapture::Finish() {
  if (m_file < 0) {
    return "";
  }
  const std::string text = Read();
  dup2(m_saved, STDOUT_FILENO);
  close(m_saved);
  close(m_file);
  m_file = -1;
  m_saved = -1;
  return text;
}

}  // namespace test_support
