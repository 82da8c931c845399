// The advisory lock (flock) that processes sharing the log file hold while
// they decide on and carry out a rotation, and only then: a record below
// the size limit takes no lock between processes. The log file is writable
// by everyone, so anyone can take its lock and keep it, or take it again
// and again: a writer waits for it from a budget (RotationWaitBudget), not
// per attempt. The file sink that takes it is log/file_sink.h.
#pragma once

#include <chrono>
#include <functional>

#include "log/rate_limit.h"

class RotationLock {
public:
  using Clock = std::chrono::steady_clock;

  // Takes the lock on fd, polling until deadline at most (flock has no
  // timeout of its own), or until done() says the wait is over (another
  // writer rotated the file meanwhile); a deadline already passed tries
  // once. A poll sleeps only while a whole pause still fits before the
  // deadline, so that a timer's slack cannot stretch a wait past it. Any
  // error of flock other than a lock held elsewhere counts as taken: the
  // lock only coordinates, and a record must not be lost to it.
  RotationLock(int fd, Clock::time_point deadline, const std::function<bool()>& done = {});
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

// How long a writer may still wait for the rotation lock, in nanoseconds
// of waiting: a RateLimit that holds at most kRotationWaitBurst and refills
// at 1/kRotationWaitShareDivisor of the time that passes. A rotation holds
// the lock for a few renames, far below the burst, and a wait that ends
// because another writer rotated costs nothing, so a writer waits out
// every honest holder; a holder that keeps the lock, or lets it go and
// takes it again without rotating, costs a writer what it waited, debt
// included: at most the burst and then the share, under 1% of any minute,
// and at most the burst for a run of log-tool.
inline constexpr std::chrono::milliseconds kRotationWaitBurst{50};
inline constexpr int kRotationWaitShareDivisor = 200;  // 5 ms a second: 0.5%

// A budget, full at first.
RateLimit RotationWaitBudget();

// The wait that budget allows at now: what it holds, none while in debt.
RotationLock::Clock::duration AllowedWait(RateLimit& budget, RotationLock::Clock::time_point now);
// Charges budget with waited, as measured.
void ChargeWait(RateLimit& budget, RotationLock::Clock::duration waited);
