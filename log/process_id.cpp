#include "log/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<pid_t> g_processId{0};  // 0: not known yet

void ForgetProcessId() {
  g_processId.store(0, std::memory_order_relaxed);
}

}  // namespace

pid_t CurrentProcessId() {
  pid_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    static const bool forgottenAfterFork = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    id = getpid();
    if (forgottenAfterFork) {
      g_processId.store(id, std::memory_order_relaxed);
    }
  }
  return id;
}
