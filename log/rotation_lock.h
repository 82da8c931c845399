// The advisory lock (flock) that processes sharing the log file hold while
// they decide on and carry out a rotation, and only then: a record below
// the size limit takes no lock between processes. The log file is writable
// by everyone, so anyone can take its lock and keep it, or take it again
// and again: a writer waits for it from a budget, not per attempt. The
// file sink that takes it is log/file_sink.h.
#pragma once

#include <chrono>

class RotationLock {
public:
  using Clock = std::chrono::steady_clock;

  // Takes the lock on fd, polling until deadline at most (flock has no
  // timeout of its own); a deadline already passed tries once. Any error
  // of flock other than a lock held elsewhere counts as taken: the lock
  // only coordinates, and a record must not be lost to it.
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

// How long a writer may still wait for the rotation lock: a bucket that
// holds at most kRotationWaitBurst and refills at kRotationWaitShare of
// the time that passes. A rotation holds the lock for a few renames, far
// below the burst, so a writer waits out every honest holder; a holder that
// keeps the lock, or lets it go and takes it again, costs a writer at most
// the burst and then the share: under 1% of any minute, and at most the
// burst for a run of log-tool.
inline constexpr std::chrono::milliseconds kRotationWaitBurst{50};
inline constexpr int kRotationWaitShareDivisor = 200;  // 5 ms a second: 0.5%

class RotationWaitBudget {
public:
  using Clock = std::chrono::steady_clock;

  // The longest wait allowed at now: the burst at first.
  Clock::duration Available(Clock::time_point now);
  // Takes waited off the budget.
  void Spend(Clock::duration waited);

private:
  Clock::duration m_balance = kRotationWaitBurst;
  Clock::time_point m_countedTo{};  // refilled up to here; unset at first
};
