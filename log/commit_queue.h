// The threads of one process that log while another thread writes the log
// file: each leaves its finished line here and waits on a word of its own;
// the thread that writes next takes every line waiting and writes them
// with its own in one batch (group commit), then marks each done and wakes
// its writer. The protocol around the sink's lock is CCLog's
// (log/CCLogFileSink.cpp); the batch write is FileSink::WriteBatch
// (log/file_sink.h).
//
// How it is locked: the list takes no lock. Any thread pushes onto it; a
// thread takes the whole list at once (TakeAll), and the entries it took
// are its own from then on: it writes them, under the sink's lock, and
// marks each done (Finish), or hands them on to the first of them
// (HandLead). An entry lives on its writer's stack until its writer sees
// it done or handed the lead, so that no one touches an entry after
// marking it. What the last batch was like (Gather, Written) is read and
// written only under the sink's lock, but for the waiters' spin, which is
// an atomic of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "log/file_sink.h"

// One thread's record on its way into the file.
struct CommitEntry {
  // A line of size bytes at data, its newline included, queued by the
  // calling process.
  CommitEntry(const char* data, size_t size);
  // Notes, for its thread's next line, the batch that carried it.
  ~CommitEntry();
  CommitEntry(const CommitEntry&) = delete;
  CommitEntry& operator=(const CommitEntry&) = delete;

  FileSink::Line line;
  // A forked child inherits the list with its parent's entries, whose
  // writers it does not have: it drops them (CommitQueue::TakeAll).
  const uint64_t process;  // CurrentProcessKey of its writer
  CommitEntry* next = nullptr;   // the next entry in the list, and in a batch
  bool spins = false;  // its writer spins before it sleeps
  bool slot = false;  // and holds a slot among the spinning waiters for it
  // The batch (CommitQueue::Gather) that carried its thread's line before,
  // and the one that carries it; 0 for none.
  const uint64_t after;
  uint64_t batch = 0;
  std::string failedPath;  // for a line that failed: the file it failed on
  std::atomic<uint32_t> state;
};

class CommitQueue {
public:
  // What a waiting writer was told.
  enum class Outcome {
    kDone,  // its line went through the sink: line.result tells how
    kLead,  // it is to write itself and the entries behind it (next)
    kStill,  // neither yet: its writer may look at the lock, and wait again
  };

  // Counts the processors the process may run on: as many waiters spin at
  // once as leave one for the writer, and the first in line.
  CommitQueue();

  // Puts entry on the list. A thread that released the sink's lock and
  // then asks HasWaiting either sees the entry, or the pusher's next look
  // at the lock sees it released.
  void Push(CommitEntry& entry);
  // Takes every entry on the list, oldest first; null when there is none.
  // Drops the entries of another process (see CommitEntry::process).
  CommitEntry* TakeAll();
  // Whether an entry waits, asked after releasing the sink's lock (see
  // Push).
  bool HasWaiting();

  // Waits until entry is marked done or handed the lead. While a
  // processor is free for it, on the processor, for four times as long as
  // the last timed batch took (50 us at least, 1 ms at most), since
  // spinning through a batch saves the two calls and the switches of a
  // sleep; when that runs out it returns kStill, for its writer to look at
  // the lock once before it sleeps. Otherwise asleep, 10 ms at most
  // (kStill). A writer woken from its sleep is not waited for by the next
  // batch (Finish, Gather).
  Outcome Wait(CommitEntry& entry);
  // Marks entry done and wakes its writer; entry may be gone once this
  // returns. Under the sink's lock, after the batch that carried it.
  void Finish(CommitEntry& entry);
  // Puts the first entry of list (not null) whose writer spins at its
  // head, to be handed the lead: one asleep would keep every line waiting
  // while it is woken. False when none spins, or when a process may run on
  // two processors or fewer. The order of lines of different threads
  // within a batch is of no account.
  bool PutSpinnerFirst(CommitEntry*& list) const;
  // Announces that the lead is to be handed to list (HandLead): from then
  // on LeadHanded tells the threads of the process to queue rather than
  // take the sink's lock, until the writer handed the lead has it
  // (LeadTaken). One that took it would keep the handed lines waiting
  // through a batch of its own, and, coming back with its next line while
  // the handed writer waits for the lock, through the next, and so on.
  // Called with the sink's lock held, so that a thread that takes the lock
  // after its release sees the lead handed.
  void AnnounceLead(const CommitEntry& list) {
    m_handedIn.store(list.process, std::memory_order_relaxed);
  }
  // Hands the lead to the first entry of list, with the whole list to
  // write; the first may be gone once this returns.
  static void HandLead(CommitEntry& list);
  // Whether a lead handed on in process (CommitEntry::process) waits to
  // be taken up: a forked child never waits for its parent's.
  bool LeadHanded(uint64_t process) const {
    return m_handedIn.load(std::memory_order_relaxed) == process;
  }
  // Called by the writer handed the lead once it holds the sink's lock.
  // It ends its lead with HasWaiting after releasing the lock: a thread
  // that pushed and still saw the lead handed is seen there, or sees it
  // taken.
  void LeadTaken() { m_handedIn.store(0, std::memory_order_relaxed); }

  // The writer's side, under the sink's lock, around each batch of a
  // lead. Before it: when the last batch carried the lines of several
  // threads and ended no longer ago than it took, those threads are most
  // likely finishing their next lines. Waits on the processor until each
  // has queued one, for no longer than that batch took (a longer wait
  // would cost more than a write of their own), and returns list (the
  // writer's entries, oldest first, not null) with every line taken
  // behind it. A writer alone reads no
  // clock and waits for nothing. Without the wait, threads released one
  // after another would come back one after another, a line to each
  // batch, or split into groups that take turns.
  CommitEntry* Gather(CommitEntry* list);
  // After the batch Gather returned was written: what the next one waits
  // for, and how long a waiter spins.
  void Written();

private:
  using Clock = std::chrono::steady_clock;

  // Takes a slot among the spinning waiters, when one is free.
  bool TakeSpinSlot(uint64_t process);

  std::atomic<CommitEntry*> m_head{nullptr};  // the newest entry
  std::atomic<uint64_t> m_handedIn{0};  // the process of a handed lead, or 0
  // Waiters on the processor, of the process that counts them: a forked
  // child starts its count afresh.
  int m_maxSpinners;
  std::atomic<int> m_spinners{0};
  std::atomic<uint64_t> m_spinnersOf{0};
  std::atomic<int64_t> m_spinNanos;  // how long a waiter spins
  // The last batch: its number, its lines, when it ended and what it
  // took; whether the one being written is timed (when it or the last one
  // carried several lines), and since when.
  uint64_t m_batch = 0;
  size_t m_lastLines = 1;
  Clock::time_point m_lastEnded;
  Clock::duration m_lastTook{};
  bool m_timing = false;
  Clock::time_point m_started;
};
