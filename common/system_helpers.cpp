#include "common/system_helpers.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// The exchanges must be single instructions without a hidden lock.
static_assert(__atomic_always_lock_free(sizeof(void*), nullptr),
              "pointer-sized atomics are not lock-free on this platform");

void* CompareExchangePointer(void* volatile* target, void* value, void* comparand) {
  // On a mismatch the builtin writes the value it found into comparand; on
  // a match comparand already equals the previous value.
  __atomic_compare_exchange_n(target, &comparand, value, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

void* ExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

void SetErrorNumber(int code) { errno = code; }

int64_t GetErrorNumber() { return errno; }

int SleepMilliseconds(int64_t milliseconds) {
  // Unsigned arithmetic keeps an oversized product defined; usleep takes
  // its low 32 bits.
  const uint64_t microseconds = static_cast<uint64_t>(milliseconds) * 1000u;
  return usleep(static_cast<useconds_t>(microseconds));
}

int64_t GetTickMilliseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return 0;
  }
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

pid_t GetCurrentThreadTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
