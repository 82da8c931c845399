// The rotation lock's wait budget against a holder that never lets a
// writer have the lock, however often the writer asks: simulated time, so
// the figures are exact.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "log/rotation_lock.h"

namespace {

using Clock = RotationWaitBudget::Clock;
using std::chrono::milliseconds;

// Waits the whole budget at each record, then spends gap writing it, for
// span; returns the time spent waiting.
Clock::duration WaitedOver(Clock::duration span, Clock::duration gap) {
  RotationWaitBudget budget;
  const Clock::time_point start{std::chrono::hours(1)};
  Clock::duration waited{};
  for (Clock::time_point now = start; now < start + span;) {
    const Clock::duration allowed = budget.Available(now);
    budget.Spend(allowed);
    waited += allowed;
    now += allowed + gap;
  }
  return waited;
}

TEST(RotationWaitBudget, AFreshWriterMayWaitTheBurstOnce) {
  RotationWaitBudget budget;
  const Clock::time_point now{std::chrono::hours(1)};
  EXPECT_EQ(budget.Available(now), kRotationWaitBurst);
  budget.Spend(kRotationWaitBurst);
  EXPECT_EQ(budget.Available(now), Clock::duration::zero());
  EXPECT_EQ(budget.Available(now + std::chrono::seconds(1)), milliseconds(5));
  EXPECT_EQ(budget.Available(now + std::chrono::hours(1)), kRotationWaitBurst);
}

// However often the writer meets the lock held, it waits under 1% of any
// long span: the burst once, then the share.
TEST(RotationWaitBudget, AHolderCostsAWriterUnderOnePercent) {
  const Clock::duration gaps[] = {std::chrono::microseconds(20), milliseconds(1),
                                  milliseconds(100)};
  for (const Clock::duration gap : gaps) {
    for (const Clock::duration span : {std::chrono::seconds(20), std::chrono::seconds(60)}) {
      const double share = std::chrono::duration<double>(WaitedOver(span, gap)).count() /
                           std::chrono::duration<double>(span).count();
      std::printf("gap %6lld us, span %2lld s: waited %.2f%%\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(gap).count()),
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::seconds>(span).count()),
                  100 * share);
      EXPECT_LT(share, 0.01);
    }
  }
}

}  // namespace
