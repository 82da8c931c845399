#include "log/rate_limit.h"

#include <algorithm>

RateLimit::RateLimit(Clock::duration interval, int64_t burst)
    : m_unit(std::chrono::nanoseconds(interval).count()),
      m_burst(burst * m_unit),
      m_balance(m_burst) {}

int64_t RateLimit::Available(Clock::time_point now) {
  if (m_countedTo != Clock::time_point{} && now > m_countedTo) {
    const Scaled elapsed = std::chrono::nanoseconds(now - m_countedTo).count();
    // Both are below 2^63, so the product fits; the burst caps it.
    m_balance = std::min(m_burst, m_balance + elapsed * (m_burst / m_unit));
  }
  m_countedTo = std::max(m_countedTo, now);
  // Whole units, rounded down, also below zero.
  const Scaled whole = m_balance >= 0 ? m_balance / m_unit : -((-m_balance + m_unit - 1) / m_unit);
  return static_cast<int64_t>(whole);
}

void RateLimit::Spend(int64_t units) {
  m_balance -= units * m_unit;
}

bool RateLimit::Allow(Clock::time_point now, int64_t units) {
  if (Available(now) < units) {
    return false;
  }
  Spend(units);
  return true;
}

void RateLimit::Drain(Clock::time_point now) {
  Available(now);
  m_balance = std::min<Scaled>(m_balance, 0);
}
