#include "common/recursive_mutex.h"

CRecursiveMutex::CRecursiveMutex() : m_bInitialized(false), m_mutex() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return;
  }
  if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0) {
    m_bInitialized = pthread_mutex_init(&m_mutex, &attributes) == 0;
  }
  pthread_mutexattr_destroy(&attributes);
}

CRecursiveMutex::~CRecursiveMutex() {
  if (m_bInitialized) {
    pthread_mutex_destroy(&m_mutex);
  }
}

// The three wrap the pthread calls, which the checker cannot see into.
bool CRecursiveMutex::Lock() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  return m_bInitialized && pthread_mutex_lock(&m_mutex) == 0;
}

bool CRecursiveMutex::TryLock() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  return m_bInitialized && pthread_mutex_trylock(&m_mutex) == 0;
}

bool CRecursiveMutex::Unlock() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  return m_bInitialized && pthread_mutex_unlock(&m_mutex) == 0;
}
