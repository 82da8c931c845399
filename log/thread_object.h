// Objects that each thread keeps for its records (log/record_line.h,
// log/CCLogWide.cpp), held through a POSIX thread key instead of
// thread_local.
#pragma once

#include <pthread.h>

#include <memory>
#include <new>

namespace thread_object_detail {

// Creates a thread key that runs destroy on a thread's value when the
// thread ends. Throws std::bad_alloc when no key is left.
pthread_key_t CreateKey(void (*destroy)(void*));

}  // namespace thread_object_detail

// The calling thread's object of type T, value-initialised on first use and
// released when the thread ends. A record written after that while the
// thread or the process ends (an exit handler, the destructor of a static
// object) gets a fresh object, where a thread_local would be a destroyed
// one; exit runs no key destructors, so the main thread's object lives on.
// Throws std::bad_alloc when the object or a key cannot be had.
template <typename T>
T& ThisThreadObject() {
  static const pthread_key_t key = thread_object_detail::CreateKey(
      [](void* object) { const std::unique_ptr<T> owned(static_cast<T*>(object)); });
  if (void* object = pthread_getspecific(key)) {
    return *static_cast<T*>(object);
  }
  std::unique_ptr<T> object = std::make_unique<T>();
  if (pthread_setspecific(key, object.get()) != 0) {
    throw std::bad_alloc();
  }
  return *object.release();
}
