// The advisory lock (flock) that processes sharing the log file hold while
// they decide on and carry out a rotation, and only then: a record below
// the size limit takes no lock between processes. The file sink that
// takes it is log/file_sink.h.
#pragma once

#include <chrono>

class RotationLock {
public:
  using Clock = std::chrono::steady_clock;

  // Takes the lock on fd, polling until deadline at most: flock has no
  // timeout of its own, and the log file is writable by everyone, so
  // anyone can take its lock and keep it. Any error of flock other than a
  // lock held elsewhere counts as taken: the lock only coordinates, and a
  // record must not be lost to it.
  RotationLock(int fd, Clock::time_point deadline);
  // Releases the lock explicitly: a forked child that shares the
  // descriptor would otherwise keep it after the close.
  ~RotationLock();
  RotationLock(const RotationLock&) = delete;
  RotationLock& operator=(const RotationLock&) = delete;

  // Whether the lock was had before the deadline.
  bool Held() const { return m_held; }

private:
  int m_fd;
  bool m_held;
};
