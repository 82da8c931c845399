// Thin, fixed-name wrappers over basic Linux services: atomic pointer
// exchange, the thread's error number, sleeping, a monotonic millisecond
// clock, local-time conversion (common/local_time.cpp) and the kernel
// thread id. File and path services are in common/file_utils.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

// Stores value into *target when *target equals comparand, atomically and
// with sequentially consistent ordering (a full barrier, lock-free).
// Returns the value *target held before the call; the store happened
// exactly when that equals comparand. Note the order: new value first.
void* CompareExchangePointer(void* volatile* target, void* value, void* comparand);

// Stores value into *target atomically with sequentially consistent
// ordering and returns the value it replaced.
void* ExchangePointer(void* volatile* target, void* value);

// Sets the calling thread's errno to code.
void SetErrorNumber(int code);

// Returns the calling thread's errno, sign-extended (-1 stays -1).
int64_t GetErrorNumber();

// Sleeps usleep(milliseconds * 1000). The microsecond count is passed in
// 32 bits, so durations above 4294967 ms are cut to the low 32 bits of the
// product. Returns usleep's result: 0, or -1 with errno EINTR when a signal
// ended the sleep early (there is no retry).
int SleepMilliseconds(int64_t milliseconds);

// Returns the monotonic clock in milliseconds (partial milliseconds
// dropped), or 0 with errno from clock_gettime when it cannot be read. Only
// differences between results are meaningful.
int64_t GetTickMilliseconds();

// Stores the local zone's current offset east of UTC in seconds (daylight
// saving included) into *offset and returns 0. When the local time cannot
// be computed returns errno and leaves *offset unchanged. The zone is
// ToLocalTime's.
int GetLocalUtcOffset(int64_t* offset);

// Converts *time (seconds since the epoch) to local broken-down time in the
// caller's *result. Returns 0, or errno (e.g. EOVERFLOW when the year does
// not fit) with *result unspecified. Note the order: output first.
// The local zone is the one TZ names as the call finds it (a change made
// with setenv counts at once, no tzset needed), or /etc/localtime when TZ
// is unset, looked at again once a second at most.
int ToLocalTime(struct tm* result, const time_t* time);

// Returns the kernel thread id of the calling thread; on the main thread it
// equals getpid().
pid_t GetCurrentThreadTid();
