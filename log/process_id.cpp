#include "log/process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<pid_t> g_processId{0};  // 0: not known yet
std::atomic<uint64_t> g_forks{0};  // in this process's line of descent

void ForgetProcessId() {
  g_processId.store(0, std::memory_order_relaxed);
  g_forks.fetch_add(1, std::memory_order_relaxed);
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

uint64_t CurrentProcessKey() {
  const pid_t id = CurrentProcessId();  // registers the fork handler
  return g_forks.load(std::memory_order_relaxed) << 32 | static_cast<uint32_t>(id);
}
