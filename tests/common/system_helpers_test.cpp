// Atomic pointers, the error number, sleeping, clocks, local time and thread ids.
#include "common/system_helpers.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

void* AsPointer(uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST(CompareExchangePointer, StoresOnlyWhenTheComparandMatches) {
  void* volatile variable = AsPointer(10);

  EXPECT_EQ(CompareExchangePointer(&variable, AsPointer(20), AsPointer(99)), AsPointer(10));
  EXPECT_EQ(variable, AsPointer(10)) << "a different comparand must store nothing";

  EXPECT_EQ(CompareExchangePointer(&variable, AsPointer(20), AsPointer(10)), AsPointer(10));
  EXPECT_EQ(variable, AsPointer(20));
}

TEST(ExchangePointer, ConcurrentWritersLoseNoValue) {
  constexpr uintptr_t kThreads = 4;
  constexpr uintptr_t kPerThread = 20000;
  constexpr uintptr_t kInitial = 1;
  void* volatile variable = AsPointer(kInitial);

  // Thread t writes the distinct values (t + 1) * 2^32 + i.
  std::vector<std::vector<uintptr_t>> returned(kThreads);
  std::vector<std::thread> threads;
  for (uintptr_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&variable, &returned, t] {
      for (uintptr_t i = 0; i < kPerThread; ++i) {
        void* previous = ExchangePointer(&variable, AsPointer(((t + 1) << 32) + i));
        returned[t].push_back(reinterpret_cast<uintptr_t>(previous));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }

  std::vector<uintptr_t> seen{reinterpret_cast<uintptr_t>(variable)};
  std::vector<uintptr_t> expected{kInitial};
  for (uintptr_t t = 0; t < kThreads; ++t) {
    seen.insert(seen.end(), returned[t].begin(), returned[t].end());
    for (uintptr_t i = 0; i < kPerThread; ++i) {
      expected.push_back(((t + 1) << 32) + i);
    }
  }
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(seen == expected)
      << "the previous values plus the final one must be the initial value and every value "
         "written, each exactly once";
}

TEST(ErrorNumber, RoundTripsPerThreadWithItsSign) {
  SetErrorNumber(5);
  EXPECT_EQ(GetErrorNumber(), 5);
  EXPECT_EQ(errno, 5);

  SetErrorNumber(-1);
  EXPECT_EQ(GetErrorNumber(), int64_t{-1});

  SetErrorNumber(7);
  std::thread([] { SetErrorNumber(EINVAL); }).join();
  EXPECT_EQ(GetErrorNumber(), 7) << "another thread's errno is its own";
}

TEST(SleepMilliseconds, SleepsTheDurationInMilliseconds) {
  EXPECT_EQ(SleepMilliseconds(0), 0);

  const int64_t before = GetTickMilliseconds();
  EXPECT_EQ(SleepMilliseconds(30), 0);
  EXPECT_GE(GetTickMilliseconds() - before, 30);
}

extern "C" void IgnoreAlarm(int) {}

TEST(SleepMilliseconds, SignalEndsTheSleepEarlyWithEintr) {
  struct sigaction action {};
  action.sa_handler = IgnoreAlarm;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 50000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  const int64_t before = GetTickMilliseconds();
  errno = 0;
  const int result = SleepMilliseconds(10000);
  const int error = errno;
  const int64_t elapsed = GetTickMilliseconds() - before;
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_LT(elapsed, 10000);
}

TEST(GetTickMilliseconds, FollowsTheMonotonicClockAndNeverDecreases) {
  const auto monotonicMilliseconds = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  };
  const int64_t low = monotonicMilliseconds();
  const int64_t tick = GetTickMilliseconds();
  const int64_t high = monotonicMilliseconds();
  EXPECT_LE(low, tick);
  EXPECT_LE(tick, high);

  int64_t last = GetTickMilliseconds();
  for (int i = 0; i < 100000; ++i) {
    const int64_t next = GetTickMilliseconds();
    ASSERT_GE(next, last);
    last = next;
  }
}

// Sets TZ for the life of the object and restores the previous zone.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* current = getenv("TZ")) {
      m_previous = current;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_previous) {
      setenv("TZ", m_previous->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> m_previous;
};

TEST(GetLocalUtcOffset, SecondsEastOfUtc) {
  struct Row {
    const char* zone;
    int64_t offset;
  };
  // POSIX zone strings count west as positive: "<+01>-1" is one hour east.
  const Row rows[] = {{"UTC0", 0}, {"<+01>-1", 3600}, {"<-0530>5:30", -19800}};
  for (const Row& row : rows) {
    const ScopedTimeZone zone(row.zone);
    int64_t offset = INT64_MIN;
    EXPECT_EQ(GetLocalUtcOffset(&offset), 0) << row.zone;
    EXPECT_EQ(offset, row.offset) << row.zone;
  }
}

TEST(ToLocalTime, EpochInUtcAndOneHourEast) {
  const time_t epoch = 0;
  {
    const ScopedTimeZone zone("UTC0");
    tm local{};
    ASSERT_EQ(ToLocalTime(&local, &epoch), 0);
    EXPECT_EQ(local.tm_year, 70);
    EXPECT_EQ(local.tm_mon, 0);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);
    EXPECT_EQ(local.tm_sec, 0);
    EXPECT_EQ(local.tm_wday, 4) << "1 January 1970 was a Thursday";
    EXPECT_EQ(local.tm_yday, 0);
    EXPECT_EQ(local.tm_gmtoff, 0);
  }
  {
    const ScopedTimeZone zone("<+01>-1");
    tm local{};
    ASSERT_EQ(ToLocalTime(&local, &epoch), 0);
    EXPECT_EQ(local.tm_hour, 1);
    EXPECT_EQ(local.tm_gmtoff, 3600);
  }
}

// A program that changes TZ itself, with no tzset of its own, gets the new
// zone from the next call, in either function, each switch.
TEST(LocalTime, FollowsTzChangedInTheProcess) {
  const ScopedTimeZone restore("UTC0");
  const struct {
    const char* zone;
    int64_t offset;
  } rows[] = {{"<+09>-9", 32400}, {"<-05>5", -18000}, {"UTC0", 0},
              {"<+0530>-5:30", 19800}, {"<-05>5", -18000}};
  const time_t epoch = 0;
  for (const auto& row : rows) {
    setenv("TZ", row.zone, 1);
    int64_t offset = INT64_MIN;
    EXPECT_EQ(GetLocalUtcOffset(&offset), 0) << row.zone;
    EXPECT_EQ(offset, row.offset) << row.zone;
    tm local{};
    ASSERT_EQ(ToLocalTime(&local, &epoch), 0) << row.zone;
    EXPECT_EQ(local.tm_gmtoff, row.offset) << row.zone;
  }
}

TEST(ToLocalTime, YearBeyondTheStructureIsEoverflow) {
  const time_t far = std::numeric_limits<time_t>::max();
  tm local{};
  EXPECT_EQ(ToLocalTime(&local, &far), EOVERFLOW);
}

TEST(GetCurrentThreadTid, MainThreadIsTheProcessAndOthersDiffer) {
  EXPECT_EQ(GetCurrentThreadTid(), getpid());

  pid_t other = 0;
  pid_t kernelId = 0;
  std::thread([&other, &kernelId] {
    other = GetCurrentThreadTid();
    kernelId = gettid();
  }).join();
  EXPECT_NE(other, getpid());
  EXPECT_EQ(other, kernelId);
}

}  // namespace
