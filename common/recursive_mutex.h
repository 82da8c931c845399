// The portability library's lock: one POSIX recursive mutex that remembers
// whether it could be created, and a guard that holds it for a scope. The
// logger (log/CCLog.h) holds one to serialise its log-file sink.
#pragma once

#include <pthread.h>

#include "common/thread_annotations.h"

// Owns one PTHREAD_MUTEX_RECURSIVE mutex. Creation failure is silent and
// leaves the object inert; callers ask IsInitialized() whether to lock.
//
//   state            | Lock / TryLock / Unlock          | IsInitialized | destructor
//   -----------------+----------------------------------+---------------+----------------------
//   could not be     | false, no system call            | false         | nothing
//   created          |                                  |               |
//   initialised      | true when the pthread call       | true          | pthread_mutex_destroy
//                    | returned 0; the owner may lock   |               |
//                    | again, each lock needs an Unlock |               |
//
// The pthread error code of a failed call is not passed on. A clang build
// checks who holds it (common/thread_annotations.h); the checker does not
// model taking it again while held, so code that may be re-entered takes
// it once at its entry and calls functions that REQUIRE it.
class LOGTOOL_CAPABILITY("mutex") CRecursiveMutex {
public:
  // Creates the mutex; on any failure the object stays not initialised.
  CRecursiveMutex();
  // Destroys the mutex when it was created; must not race with its use.
  ~CRecursiveMutex();

  CRecursiveMutex(const CRecursiveMutex&) = delete;
  CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

  // Blocks until the calling thread holds the mutex. True on success.
  bool Lock() LOGTOOL_TRY_ACQUIRE(true);
  // Takes the mutex only if that does not block (the owner always may).
  // True on success.
  bool TryLock() LOGTOOL_TRY_ACQUIRE(true);
  // Releases one level of ownership. False when the caller is not the owner.
  bool Unlock() LOGTOOL_RELEASE();
  // Whether creation succeeded; fixed for the object's life.
  bool IsInitialized() const { return m_bInitialized; }

private:
  bool m_bInitialized;
  pthread_mutex_t m_mutex;
};

// Holds mutex for the life of the scope when it could be created, and does
// nothing when it could not, so that a caller unlocks on every way out,
// exceptions included:
//   { const CScopedLock lock(m_mutex); ... }
class LOGTOOL_SCOPED_CAPABILITY CScopedLock {
public:
  // The checker takes the mutex as held in the scope either way: a mutex
  // that could not be created guards nothing, and code under it runs as
  // it would with the lock.
  explicit CScopedLock(CRecursiveMutex& mutex)
      LOGTOOL_ACQUIRE(mutex) LOGTOOL_NO_THREAD_SAFETY_ANALYSIS : m_mutex(mutex) {
    if (m_mutex.IsInitialized()) {
      m_mutex.Lock();
    }
  }
  ~CScopedLock() LOGTOOL_RELEASE() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
    if (m_mutex.IsInitialized()) {
      m_mutex.Unlock();
    }
  }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

private:
  CRecursiveMutex& m_mutex;
};
