// The POSIX pieces that the file utilities (common/file_utils.h) and the
// logging service share: an open file descriptor owned, a call retried
// while a signal interrupts it, and whether two statuses are of one file.
// Internal to the libraries; not installed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

// One open file descriptor, closed when its owner goes.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // The descriptor, or -1 while none is held.
  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // Hands the descriptor over; this object holds none afterwards.
  int Release() { return std::exchange(m_fd, -1); }
  // Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd) {
    if (m_fd >= 0) {
      close(m_fd);
    }
    m_fd = fd;
  }

private:
  int m_fd;
};

// Makes call again while it fails with EINTR: a signal that interrupts an
// open, a read or a write is no failure of it, and taken for one it would
// drop a record or fail a copy. call returns a negative value with errno
// set on failure; its last result is returned.
//   const ssize_t got = RetryInterrupted([&] { return read(fd, buffer, size); });
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Whether two statuses (struct stat or stat64) are of one file.
template <typename Status>
bool SameFile(const Status& a, const Status& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
