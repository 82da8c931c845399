#include "log/commit_queue.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "log/process_id.h"
#include "log/spin_pause.h"

namespace {

// An entry's state word: a writer that stops spinning announces its sleep,
// so that marking it costs a wake-up call only when someone sleeps.
constexpr uint32_t kWaiting = 0;
constexpr uint32_t kSleeping = 1;
constexpr uint32_t kDone = 2;
constexpr uint32_t kLead = 3;

// How long a waiting writer spins before it sleeps: four times what the
// last batch took, within these bounds. A line that queues just after a
// batch began waits for that batch and its own, each with the wait that
// gathers it (CommitQueue::Gather, as long as a batch at most). A batch of
// lines below the limit takes a few microseconds (three system calls);
// sleeping and being woken cost two more calls and a switch each way, and
// the writer that wakes it pays its call inside the batch, so a writer
// that spins through saves them. The lower bound covers a batch that was
// not timed; the upper one a rotation, behind which a writer sleeps.
constexpr int kSpinBatches = 4;
constexpr std::chrono::microseconds kShortestSpin{50};
constexpr std::chrono::milliseconds kLongestSpin{1};

// How long a writer sleeps before it looks at the lock itself. The lines
// queued are written by the lock's next holder that leads; a holder that
// only reads the settings (LoadConfig, GetLogLevel) leaves them, and the
// first of them to wake leads.
constexpr std::chrono::milliseconds kSleep{10};

// Spins between two looks at the clock.
constexpr unsigned kSpinsPerLook = 16;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the state word is a futex");

uint32_t* FutexWord(std::atomic<uint32_t>& state) {
  return reinterpret_cast<uint32_t*>(&state);
}

// Sets state to value and wakes its writer when it sleeps. After the
// exchange the entry may be gone: only its address is used, and a wake-up
// at an address that was reused is a spurious one, which every futex
// waiter allows for. Returns whether it woke one.
bool Mark(std::atomic<uint32_t>& state, uint32_t value) {
  uint32_t* const word = FutexWord(state);
  if (state.exchange(value, std::memory_order_acq_rel) != kSleeping) {
    return false;
  }
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  return true;
}

int ProcessorsAllowed() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return CPU_COUNT(&allowed);
  }
  return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

}  // namespace

// The batch that carried the calling thread's last line.
thread_local uint64_t t_lastBatch = 0;

CommitEntry::CommitEntry(const char* data, size_t size)
    : process(CurrentProcessKey()), after(t_lastBatch), state(kWaiting) {
  line.data = data;
  line.size = size;
}

CommitEntry::~CommitEntry() {
  if (batch != 0) {
    t_lastBatch = batch;
  }
}

CommitQueue::CommitQueue()
    : m_maxSpinners(ProcessorsAllowed() - 1),
      m_spinNanos(std::chrono::nanoseconds(kShortestSpin).count()) {}

bool CommitQueue::TakeSpinSlot(uint64_t process) {
  if (m_maxSpinners <= 0) {
    return false;
  }
  // The count a forked child inherits is of its parent's threads. Two
  // threads of a new child may both start it afresh, and a spinner of the
  // parent's count then gives back a slot it took in the child: the count
  // is a bound on spinning, which either way stays within a processor or
  // two of it, never a matter of correctness.
  if (m_spinnersOf.load(std::memory_order_relaxed) != process) {
    m_spinners.store(0, std::memory_order_relaxed);
    m_spinnersOf.store(process, std::memory_order_relaxed);
  }
  if (m_spinners.fetch_add(1, std::memory_order_relaxed) < m_maxSpinners) {
    return true;
  }
  m_spinners.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

void CommitQueue::Push(CommitEntry& entry) {
  // A waiter without a processor of its own would take one from the
  // writer, or from a thread still finishing its line: it sleeps, unless
  // it is the first to queue, whose line the next batch takes first. The
  // slots count the spinners that the scheduler may have put aside, so
  // where threads outnumber processors the first in line could find none
  // free: on two processors, 50,000 records of four threads cost 11,000
  // switches of thread with the slots alone, and 900 with the first in
  // line spinning too. Decided before the entry can be seen.
  entry.slot = TakeSpinSlot(entry.process);
  CommitEntry* head = m_head.load(std::memory_order_relaxed);
  do {
    entry.next = head;
    entry.spins = entry.slot || (head == nullptr && m_maxSpinners > 0);
    entry.state.store(entry.spins ? kWaiting : kSleeping, std::memory_order_relaxed);
  } while (!m_head.compare_exchange_weak(head, &entry, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
}

CommitEntry* CommitQueue::TakeAll() {
  if (m_head.load(std::memory_order_relaxed) == nullptr) {
    return nullptr;
  }
  // Newest first as taken: reversed, so that the oldest is written first.
  const uint64_t process = CurrentProcessKey();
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
  uint32_t state = entry.state.load(std::memory_order_acquire);
  if (entry.spins) {
    const Clock::time_point until =
        Clock::now() + std::chrono::nanoseconds(m_spinNanos.load(std::memory_order_relaxed));
    for (unsigned spins = 1; state == kWaiting; ++spins) {
      SpinPause();
      state = entry.state.load(std::memory_order_acquire);
      if (state == kWaiting && spins % kSpinsPerLook == 0 && Clock::now() >= until &&
          entry.state.compare_exchange_strong(state, kSleeping, std::memory_order_acquire)) {
        state = kSleeping;
      }
    }
    entry.spins = false;
    if (entry.slot) {
      entry.slot = false;
      m_spinners.fetch_sub(1, std::memory_order_relaxed);
    }
    if (state == kSleeping) {
      return Outcome::kStill;  // the lock's holder may be no writer: its writer looks first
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
  // A writer woken from its sleep comes back later than the next batch
  // should wait for.
  if (Mark(entry.state, kDone) && m_lastLines > 1) {
    --m_lastLines;
  }
}

bool CommitQueue::PutSpinnerFirst(CommitEntry*& list) const {
  // With one waiter on a processor at most, the writer's own thread, once
  // it has handed the lead to that one, finds every other waiter asleep:
  // on two processors, 100,000 records of four threads took 0.77 s with
  // the lead handed on so, against 0.55 s with the writer writing what
  // queued itself.
  if (m_maxSpinners < 2) {
    return false;
  }
  if (list->state.load(std::memory_order_relaxed) == kWaiting) {
    return true;
  }
  for (CommitEntry* before = list; before->next != nullptr; before = before->next) {
    CommitEntry* const entry = before->next;
    if (entry->state.load(std::memory_order_relaxed) == kWaiting) {
      before->next = entry->next;
      entry->next = list;
      list = entry;
      return true;
    }
  }
  return false;
}

void CommitQueue::HandLead(CommitEntry& list) {
  Mark(list.state, kLead);
}

CommitEntry* CommitQueue::Gather(CommitEntry* list) {
  // Counts the lines of list, and those whose thread's line before went
  // in the last batch; returns the last entry.
  size_t count = 0;
  size_t back = 0;
  const auto countUp = [&](CommitEntry* entry) {
    for (;; entry = entry->next) {
      ++count;
      back += entry->after == m_batch ? 1 : 0;
      if (entry->next == nullptr) {
        return entry;
      }
    }
  };
  CommitEntry* tail = countUp(list);
  if (m_lastLines > 1 && back < m_lastLines) {
    const Clock::time_point now = Clock::now();
    if (now - m_lastEnded <= m_lastTook) {
      // A batch that rotated took long, and no thread waits that long.
      const Clock::time_point until = now + std::min<Clock::duration>(m_lastTook, kLongestSpin);
      for (unsigned spins = 1; back < m_lastLines; ++spins) {
        if (m_head.load(std::memory_order_relaxed) != nullptr) {
          if (CommitEntry* const more = TakeAll()) {
            tail->next = more;
            tail = countUp(more);
          }
          continue;
        }
        SpinPause();
        if (spins % kSpinsPerLook == 0 && Clock::now() >= until) {
          break;
        }
      }
    }
  }
  ++m_batch;
  for (CommitEntry* entry = list; entry != nullptr; entry = entry->next) {
    entry->batch = m_batch;
  }
  m_timing = count > 1 || m_lastLines > 1;
  m_lastLines = count;
  if (m_timing) {
    m_started = Clock::now();
  }
  return list;
}

void CommitQueue::Written() {
  if (!m_timing) {
    return;
  }
  m_lastEnded = Clock::now();
  m_lastTook = m_lastEnded - m_started;
  const Clock::duration spin = std::clamp<Clock::duration>(kSpinBatches * m_lastTook, kShortestSpin,
                                                           kLongestSpin);
  m_spinNanos.store(std::chrono::nanoseconds(spin).count(), std::memory_order_relaxed);
}
