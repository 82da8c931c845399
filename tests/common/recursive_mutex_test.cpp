// CRecursiveMutex in each of its states, creation failure included.
#include "common/recursive_mutex.h"

#include <dlfcn.h>

#include <cerrno>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {
bool g_failSetType = false;
}  // namespace

// Stands in for the C library's call so that a test can make creation fail;
// otherwise it hands on to the real one.
extern "C" int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type) {
  if (g_failSetType) {
    return EINVAL;
  }
  using SetType = int (*)(pthread_mutexattr_t*, int);
  static const auto real =
      reinterpret_cast<SetType>(dlsym(RTLD_NEXT, "pthread_mutexattr_settype"));
  return real(attributes, type);
}

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// Runs fn on another thread and returns its result.
template <typename Fn>
bool OnOtherThread(Fn fn) {
  return std::async(std::launch::async, fn).get();
}

TEST(RecursiveMutex, OwnerLocksTwiceAndOthersWaitForTheLastUnlock) {
  CRecursiveMutex mutex;
  ASSERT_TRUE(mutex.IsInitialized());
  EXPECT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.Lock());

  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));  // still held once
  EXPECT_TRUE(mutex.Unlock());

  EXPECT_TRUE(OnOtherThread([&] {
    const bool locked = mutex.TryLock();
    return locked && mutex.Unlock();
  }));
}

TEST(RecursiveMutex, TryLockByTheOwnerSucceedsAndNeedsItsOwnUnlock) {
  CRecursiveMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
  EXPECT_TRUE(mutex.Unlock());
}

TEST(RecursiveMutex, UnlockByAThreadThatDoesNotHoldItFails) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer reports the unlock by a thread that does not hold the "
                    "mutex, the very misuse this test makes on purpose";
  }
  CRecursiveMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  EXPECT_FALSE(OnOtherThread([&] { return mutex.Unlock(); }));
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_FALSE(mutex.Unlock());  // not held at all any more
}

TEST(RecursiveMutex, ScopedLockHoldsForItsScopeEvenWhenLeftByAnException) {
  CRecursiveMutex mutex;
  try {
    const CScopedLock lock(mutex);
    EXPECT_FALSE(OnOtherThread([&] { return mutex.TryLock(); }));
    throw std::runtime_error("leaves the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(OnOtherThread([&] {
    const bool locked = mutex.TryLock();
    return locked && mutex.Unlock();
  }));
  if (!kThreadSanitizer) {  // which reports the unlock of a free mutex made here on purpose
    EXPECT_FALSE(mutex.Unlock());  // the guard took exactly one level
  }
}

}  // namespace

TEST(RecursiveMutex, FailedCreationLeavesAnInertObject) {
  g_failSetType = true;
  CRecursiveMutex mutex;
  g_failSetType = false;
  EXPECT_FALSE(mutex.IsInitialized());
  EXPECT_FALSE(mutex.Lock());
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_FALSE(mutex.Unlock());
  const CScopedLock lock(mutex);  // takes nothing and releases nothing
  EXPECT_FALSE(mutex.TryLock());
}
