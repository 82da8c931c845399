#include "tests/support/watched_thread.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

namespace test_support {

namespace {

// Whether thread tid of this process is asleep: the state after the
// command name, which may hold blanks and parentheses itself, in
// "4211 (name) S 1 ...". A thread that is gone is not.
bool IsAsleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  const size_t end = line.rfind(") ");
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

}  // namespace

WatchedThread::WatchedThread(std::function<void()> task)
    : m_thread([this, task = std::move(task)] {
        m_tid = gettid();
        task();
        m_done = true;
      }) {}

WatchedThread::~WatchedThread() {
  Join();
}

bool WatchedThread::WaitUntilAsleep() const {
  while (!m_done) {
    const pid_t tid = m_tid;
    if (tid != 0 && IsAsleep(tid)) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

void WatchedThread::Join() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

}  // namespace test_support
