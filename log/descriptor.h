// One open file descriptor, closed when its owner goes: the log file, the
// directory that holds it, and each place that the path walk passes
// (log/log_path_walk.h).
#pragma once

#include <unistd.h>

#include <utility>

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
