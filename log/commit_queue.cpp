#include "log/commit_queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "log/process_id.h"
#include "log/spin_pause.h"

namespace {

// An entry's state word: a writer that stops spinning announces its sleep,
// so that marking it costs a wake-up call only when someone sleeps.
constexpr uint32_t kWaiting = 0;
constexpr uint32_t kSleeping = 1;
constexpr uint32_t kDone = 2;
constexpr uint32_t kLead = 3;

// How long a waiting writer spins before it sleeps. A batch of lines below
// the limit takes a few microseconds (three system calls); sleeping and
// being woken cost two more calls and a switch each way, so a writer that
// spins through one batch saves them. A writer that waits behind a
// rotation, or behind a leader that lost its processor, sleeps.
constexpr std::chrono::microseconds kSpin{30};

// How long a writer sleeps before it looks at the lock itself. The lines
// queued are written by the lock's next holder that leads; a holder that
// only reads the settings (LoadConfig, GetLogLevel) leaves them, and the
// first of them to wake leads.
constexpr std::chrono::milliseconds kSleep{10};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the state word is a futex");

uint32_t* FutexWord(std::atomic<uint32_t>& state) {
  return reinterpret_cast<uint32_t*>(&state);
}

// Sets state to value and wakes its writer when it sleeps. After the
// exchange the entry may be gone: only its address is used, and a wake-up
// at an address that was reused is a spurious one, which every futex
// waiter allows for.
void Mark(std::atomic<uint32_t>& state, uint32_t value) {
  uint32_t* const word = FutexWord(state);
  if (state.exchange(value, std::memory_order_acq_rel) == kSleeping) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
}

}  // namespace

CommitEntry::CommitEntry(const char* data, size_t size)
    : process(CurrentProcessId()), state(kWaiting) {
  line.data = data;
  line.size = size;
}

void CommitQueue::Push(CommitEntry& entry) {
  // Only the first line queued spins: it goes into the next batch, and
  // later ones would take processors from the leader and from writers
  // still formatting their lines. Set before the entry can be seen.
  CommitEntry* head = m_head.load(std::memory_order_relaxed);
  do {
    entry.next = head;
    entry.state.store(head == nullptr ? kWaiting : kSleeping, std::memory_order_relaxed);
  } while (!m_head.compare_exchange_weak(head, &entry, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
}

CommitEntry* CommitQueue::TakeAll() {
  if (m_head.load(std::memory_order_relaxed) == nullptr) {
    return nullptr;
  }
  // Newest first as taken: reversed, so that the oldest is written first.
  const pid_t process = CurrentProcessId();
  CommitEntry* oldest = nullptr;
  for (CommitEntry* entry = m_head.exchange(nullptr, std::memory_order_acquire); entry != nullptr;) {
    CommitEntry* const next = entry->next;
    if (entry->process == process) {
      entry->next = oldest;
      oldest = entry;
    }
    entry = next;
  }
  return oldest;
}

// A read-modify-write, not a load: it is ordered against every push in
// the list's one order of changes. When it comes before a push, it
// synchronises with it, so the pusher's next look at the lock comes after
// the caller released it; when it comes after, it sees the entry.
bool CommitQueue::HasWaiting() {
  CommitEntry* head = nullptr;
  return !m_head.compare_exchange_strong(head, nullptr, std::memory_order_acq_rel,
                                         std::memory_order_acquire);
}

CommitQueue::Outcome CommitQueue::Wait(CommitEntry& entry) {
  using Clock = std::chrono::steady_clock;
  uint32_t state = entry.state.load(std::memory_order_acquire);
  if (state == kWaiting) {
    const Clock::time_point until = Clock::now() + kSpin;
    for (unsigned spins = 1; state == kWaiting; ++spins) {
      SpinPause();
      state = entry.state.load(std::memory_order_acquire);
      if (state == kWaiting && spins % 64 == 0 && Clock::now() >= until &&
          entry.state.compare_exchange_strong(state, kSleeping, std::memory_order_acquire)) {
        state = kSleeping;
      }
    }
  }
  if (state == kSleeping) {
    struct timespec timeout = {0, std::chrono::nanoseconds(kSleep).count()};
    syscall(SYS_futex, FutexWord(entry.state), FUTEX_WAIT_PRIVATE, kSleeping, &timeout, nullptr,
            0);
    state = entry.state.load(std::memory_order_acquire);
  }
  return state == kLead ? Outcome::kLead : state == kDone ? Outcome::kDone : Outcome::kStill;
}

void CommitQueue::Finish(CommitEntry& entry) {
  Mark(entry.state, kDone);
}

void CommitQueue::HandLead(CommitEntry& list) {
  Mark(list.state, kLead);
}
