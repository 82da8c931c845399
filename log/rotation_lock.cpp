#include "log/rotation_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// Polling pauses grow from 1 ms to this. Short, because a writer holds the
// lock only for a rotation: a waiter that slept longer would keep losing
// the lock to the others.
constexpr std::chrono::milliseconds kPollCeiling{4};
constexpr std::chrono::milliseconds kFirstPause{1};

}  // namespace

RotationLock::RotationLock(int fd, Clock::time_point deadline,
                           const std::function<bool()>& done)
    : m_fd(fd), m_held(false) {
  for (std::chrono::milliseconds pause = kFirstPause;;
       pause = std::min(pause * 2, kPollCeiling)) {
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
      m_held = true;
      return;
    }
    if (done && done()) {
      return;
    }
    // A sleep overshoots by the timer's slack and the scheduler's delay,
    // about a millisecond under load: only a whole first pause of time
    // left is worth a sleep, and the sleep ends that much early.
    const Clock::duration left = deadline - Clock::now();
    if (left < kFirstPause) {
      return;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, left - kFirstPause / 2));
  }
}

RotationLock::~RotationLock() {
  if (m_held) {
    flock(m_fd, LOCK_UN);
  }
}

RateLimit RotationWaitBudget() {
  return RateLimit(kRotationWaitBurst * kRotationWaitShareDivisor,
                   std::chrono::nanoseconds(kRotationWaitBurst).count());
}

RotationLock::Clock::duration AllowedWait(RateLimit& budget, RotationLock::Clock::time_point now) {
  const int64_t nanoseconds = budget.Available(now);
  return nanoseconds <= 0 ? RotationLock::Clock::duration::zero()
                          : std::chrono::duration_cast<RotationLock::Clock::duration>(
                                std::chrono::nanoseconds(nanoseconds));
}

void ChargeWait(RateLimit& budget, RotationLock::Clock::duration waited) {
  budget.Spend(std::chrono::nanoseconds(waited).count());
}
