// A thread that runs one task while the test watches for it to wait: the
// kernel shows when a thread is asleep in a blocking call (a lock wait, a
// pause), so a test can act at that moment instead of sleeping for a
// guessed time. Child processes are tests/support/child_process.h.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <thread>

namespace test_support {

// Runs task on a thread of its own from construction; joins it on
// destruction.
//   WatchedThread writer([&] { log.WriteLog(...); });  // meets a held lock
//   ASSERT_TRUE(writer.WaitUntilAsleep());              // it waits for it
//   ReleaseTheLock();
//   writer.Join();
class WatchedThread {
public:
  explicit WatchedThread(std::function<void()> task);
  ~WatchedThread();
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  // Waits, spinning, until the task's thread is asleep (state S in
  // /proc/self/task/<tid>/stat: blocked in a call that waits for something)
  // and returns true, or until the task has returned and returns false.
  // Anything the task sleeps in counts: start it right before the wait
  // to be watched.
  bool WaitUntilAsleep() const;
  // Waits for the task to return.
  void Join();

private:
  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace test_support
