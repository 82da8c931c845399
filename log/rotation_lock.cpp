#include "log/rotation_lock.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// Polling pauses grow from 1 ms to this. Short, because a writer holds the
// lock only for a rotation: a waiter that slept longer would keep losing
// the lock to the others and spend its budget while nobody holds the lock
// for long.
constexpr std::chrono::milliseconds kPollCeiling{4};

}  // namespace

RotationLock::RotationLock(int fd, Clock::time_point deadline) : m_fd(fd), m_held(false) {
  for (std::chrono::milliseconds pause{1};; pause = std::min(pause * 2, kPollCeiling)) {
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
      m_held = true;
      return;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
  }
}

RotationLock::~RotationLock() {
  if (m_held) {
    flock(m_fd, LOCK_UN);
  }
}

RotationWaitBudget::Clock::duration RotationWaitBudget::Available(Clock::time_point now) {
  if (m_countedTo != Clock::time_point{} && now > m_countedTo) {
    m_balance = std::min<Clock::duration>(
        kRotationWaitBurst, m_balance + (now - m_countedTo) / kRotationWaitShareDivisor);
  }
  m_countedTo = std::max(m_countedTo, now);
  return m_balance;
}

void RotationWaitBudget::Spend(Clock::duration waited) {
  m_balance = std::max<Clock::duration>(Clock::duration::zero(), m_balance - waited);
}
