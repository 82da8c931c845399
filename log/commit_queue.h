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
// (HandLead). An entry lives on
// its writer's stack until its writer sees it done or handed the lead, so
// that no one touches an entry after marking it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "log/file_sink.h"

// One thread's record on its way into the file.
struct CommitEntry {
  // A line of size bytes at data, its newline included, queued by the
  // calling process.
  CommitEntry(const char* data, size_t size);
  CommitEntry(const CommitEntry&) = delete;
  CommitEntry& operator=(const CommitEntry&) = delete;

  FileSink::Line line;
  // A forked child inherits the list with its parent's entries, whose
  // writers it does not have: it drops them (CommitQueue::TakeAll).
  const pid_t process;
  CommitEntry* next = nullptr;   // the next entry in the list, and in a batch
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

  // Waits until entry is marked done or handed the lead: a short while on
  // the processor when it was the first queued, since a batch is written
  // in a few microseconds, then asleep, 10 ms at most (kStill).
  static Outcome Wait(CommitEntry& entry);
  // Marks entry done and wakes its writer; entry may be gone once this
  // returns.
  static void Finish(CommitEntry& entry);
  // Hands the lead to the first entry of list, with the whole list to
  // write; the first may be gone once this returns.
  static void HandLead(CommitEntry& list);

private:
  std::atomic<CommitEntry*> m_head{nullptr};  // the newest entry
};
