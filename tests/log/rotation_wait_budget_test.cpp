// The one limiter (log/rate_limit.h) in its two uses: counting events (a
// burst, then a steady share) and, as the rotation lock's wait budget,
// counting time waited, debt included. Simulated time, so the figures are
// exact; what real waits cost under load is bench/rotation_cost's.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "log/rate_limit.h"
#include "log/rotation_lock.h"

namespace {

using Clock = RateLimit::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kStart{std::chrono::hours(1)};

// Events asked for every step over span: how many were allowed.
int AllowedOver(RateLimit limit, Clock::duration span, Clock::duration step) {
  int allowed = 0;
  for (Clock::time_point now = kStart; now < kStart + span; now += step) {
    allowed += limit.Allow(now) ? 1 : 0;
  }
  return allowed;
}

TEST(RateLimit, BurstThenTheShareOfEachInterval) {
  const struct {
    const char* name;
    Clock::duration interval;
    int burst;
    Clock::duration span, step;
    int allowed;
  } rows[] = {
      // Five reports a minute, asked for every 10 us for a minute: the
      // burst, then one every 12 s.
      {"reports, asked often", seconds(60), 5, seconds(60), std::chrono::microseconds(10), 9},
      // Asked for more slowly than the share: every one goes.
      {"reports, asked seldom", seconds(60), 5, seconds(60), seconds(15), 4},
      // A retry once a second, asked for every 100 ms for 10 s.
      {"retries", seconds(1), 1, seconds(10), milliseconds(100), 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AllowedOver(RateLimit(row.interval, row.burst), row.span, row.step), row.allowed);
  }
}

TEST(RateLimit, DrainPutsTheNextUnitAnIntervalOverBurstAway) {
  RateLimit retry(seconds(1), 1);
  retry.Drain(kStart);  // a failure
  EXPECT_FALSE(retry.Allow(kStart + milliseconds(999)));
  EXPECT_TRUE(retry.Allow(kStart + seconds(1)));
  EXPECT_FALSE(retry.Allow(kStart + seconds(1)));
}

// A wait longer than what was in hand leaves a debt that later refills
// pay off first: the overshoot of a late timer is not forgiven.
TEST(RotationWaitBudget, OvershootIsCarriedAsDebt) {
  RateLimit budget = RotationWaitBudget();
  EXPECT_EQ(AllowedWait(budget, kStart), kRotationWaitBurst);
  ChargeWait(budget, kRotationWaitBurst + milliseconds(10));
  EXPECT_EQ(AllowedWait(budget, kStart), Clock::duration::zero());
  // 5 ms a second: the 10 ms of debt take 2 s to pay off.
  EXPECT_EQ(AllowedWait(budget, kStart + seconds(2)), Clock::duration::zero());
  EXPECT_EQ(AllowedWait(budget, kStart + seconds(3)), milliseconds(5));
}

// However often the writer meets the lock held, and however late its
// timer wakes it, it waits under 1% of any long span: the burst once,
// then the share.
TEST(RotationWaitBudget, AHolderCostsAWriterUnderOnePercent) {
  const Clock::duration gaps[] = {std::chrono::microseconds(20), milliseconds(1),
                                  milliseconds(100)};
  for (const Clock::duration gap : gaps) {
    for (const Clock::duration late : {Clock::duration::zero(), Clock::duration(milliseconds(1))}) {
      RateLimit budget = RotationWaitBudget();
      const Clock::duration span = seconds(20);
      Clock::duration waited{};
      for (Clock::time_point now = kStart; now < kStart + span;) {
        const Clock::duration allowed = AllowedWait(budget, now);
        // A wait that was allowed anything overshoots by late.
        const Clock::duration wait = allowed > Clock::duration::zero() ? allowed + late : allowed;
        ChargeWait(budget, wait);
        waited += wait;
        now += wait + gap;
      }
      const double share = std::chrono::duration<double>(waited).count() /
                           std::chrono::duration<double>(span).count();
      std::printf("gap %6lld us, timer late %lld us: waited %.2f%%\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(gap).count()),
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(late).count()),
                  100 * share);
      EXPECT_LT(share, 0.01);
    }
  }
}

}  // namespace
