// One small limiter for everything that another user can make this
// process repeat: reports to the system log, retries, and waits for the
// rotation lock. Modelled on systemd's RateLimit (an interval and a
// burst), as a bucket that refills continuously, so that a repeated event
// takes at most its share of any long stretch of time however it is
// timed, and a cost larger than what is in hand is carried as a debt.
// The process-wide limiter of reports is SendReport (log/system_log.h).
#pragma once

#include <chrono>
#include <cstdint>

class RateLimit {
public:
  using Clock = std::chrono::steady_clock;

  // Holds burst units at most, full at first, and gains burst units per
  // interval; burst and interval must be positive.
  //   RateLimit reports(std::chrono::minutes(1), 5);   // 5 a minute, 5 at once
  RateLimit(Clock::duration interval, int64_t burst);

  // The whole units in hand at now, refilled up to now; negative while a
  // debt is paid off. A now earlier than one seen before refills nothing.
  int64_t Available(Clock::time_point now);
  // Takes units off what is in hand; more than that leaves a debt.
  void Spend(int64_t units);
  // Spends units when that many are in hand at now: true; false otherwise,
  // spending nothing.
  bool Allow(Clock::time_point now, int64_t units = 1);
  // Takes all that is in hand at now, so that the next unit comes after
  // interval / burst (a failure that must not be tried again at once).
  void Drain(Clock::time_point now);

private:
  // Kept exactly, in units of 1/interval-nanoseconds of a unit, so that
  // refills of any size add up: a unit is interval's nanoseconds of them,
  // and each nanosecond that passes adds burst of them.
  using Scaled = __int128;

  Scaled m_unit;   // one unit: the interval in nanoseconds
  Scaled m_burst;  // burst units
  Scaled m_balance;
  Clock::time_point m_countedTo{};  // refilled up to here; unset at first
};
