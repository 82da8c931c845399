#include "log/thread_object.h"

namespace thread_object_detail {

pthread_key_t CreateKey(void (*destroy)(void*)) {
  pthread_key_t key;
  if (pthread_key_create(&key, destroy) != 0) {
    throw std::bad_alloc();
  }
  return key;
}

}  // namespace thread_object_detail
