// The logging service's side of the log file: one record's way from
// WriteLogFile into the file sink (log/file_sink.h), and the report of a
// record the file did not take.
//
// Every lock of the service, and what it orders:
//
//   m_mutex (CCLog, recursive)  the threads of this process around the file
//                               sink and the settings a rotation reloads;
//                               its holder writes the lines that queued
//   queue of waiting lines      none: a lock-free list, each entry owned by
//                               the thread that took it (log/commit_queue.h)
//   flock on the log file       the processes that share the file, around
//                               deciding on and carrying out a rotation only
//                               (log/rotation_lock.h); a record below the
//                               limit takes none
//   system-log connection       openlog, syslog and closelog of one message
//                               (log/system_log.cpp)
//   distrust reports            the set of log.ini files already reported
//                               (log/settings_file.cpp)
//   report limit                the process's budget of reports that
//                               another user can cause (log/system_log.cpp)
//   time zone                   tzset and localtime_r (common/local_time.cpp)
//
// One record, and where each lock is taken and released:
//
//   WriteLogFile: the line is finished, no lock held
//   │
//   ├─ m_mutex held by another thread, or a lead handed on and not
//   │    yet taken up ─▶ the line queued; spins while a processor is
//   │    free for it, then sleeps, until its leader marks it done, or
//   │    hands it the lead (then m_mutex is taken as below, with the
//   │    lines behind it)
//   │
//   ├─ m_mutex taken (TryLock) ───────────────────────────────────────┐
//   │  the queued lines taken with it, and those of the threads the   │
//   │    last batch carried, when it ended moments ago: one batch     │
//   │  a failed load of log.ini: read again, once a second at most    │
//   │  FileSink::WriteBatch                                           │
//   │  ├─ no file open: an open is tried again, once a second at most │
//   │  ├─ below the limit: written, then checked where it landed      │
//   │  ├─ full, the last rotation failed: written, no lock, until the │
//   │  │    file has grown by a sixteenth of its limit                │
//   │  └─ full: flock taken, waited for from a budget; a wait that    │
//   │     another writer's rotation ends costs nothing                │
//   │     ├─ not had in time ─▶ written unrotated, reported           │
//   │     ├─ the name holds another file ─▶ flock released, that file │
//   │     │    opened and checked again, at most 8 times              │
//   │     ├─ emptied meanwhile ─▶ flock released, written             │
//   │     ├─ a rename failed ─▶ flock released, written, reported     │
//   │     └─ still full ─▶ shifted and a fresh file made in the held  │
//   │          directory (or emptied, keeping none) ─▶ flock          │
//   │          released, reports sent ─▶ log.ini read again ─▶        │
//   │          written into the fresh file                            │
//   │  each line of the batch marked done, its writer woken if asleep │
//   │  lines queued meanwhile taken: written as the next batch, 8 at  │
//   │    most, unless one's writer spins to take the lead up (three   │
//   │    processors or more): then the lead announced                 │
//   └─ m_mutex released, on every way out ────────────────────────────┘
//   the lead handed to the first of those lines, with the others;
//   lines queued since ─▶ m_mutex taken again to hand them on, or left
//     to its holder
//   a write the file did not take ─▶ reported by the line's own thread
//
// The system-log connection is taken after every other lock is released
// or while only m_mutex is held; the other two are taken alone.
#include <chrono>
#include <new>
#include <string>

#include "log/CCLog.h"
#include "log/commit_queue.h"
#include "log/file_sink.h"
#include "log/log_rotation.h"
#include "log/process_id.h"
#include "log/record_line.h"
#include "log/spin_pause.h"
#include "log/system_log.h"

namespace {

// How long a writer handed the lead spins for m_mutex before it sleeps on
// it (CCLog::TakeHandedLock): longer than a batch below the limit takes.
constexpr std::chrono::microseconds kHandedSpin{100};

// Batches a leader writes at most when no waiter is on its processor to
// hand the lead to (CCLog::EndLead): a bound on how long it carries others'
// lines before its own WriteLog returns. Where there are fewer processors
// than threads logging, waiters mostly sleep, and a lead handed to one
// would wait for its wake-up with every line behind it.
constexpr int kLeadBatches = 8;

}  // namespace

void CCLog::WriteLogFile(int level, const char* sourceFile, int lineNo, const char* message,
                         const char* timestamp) {
  AppendToLogFile(false, level, sourceFile, lineNo, message, timestamp);
}

// Only allocation throws here: the line's room, the report's text. A
// record lost to it is reported with a text that needs no memory, and a
// report without room for the record's text goes without it.
void CCLog::AppendToLogFile(bool alsoToSystemLog, int level, const char* sourceFile,
                            int lineNo, const char* message, const char* timestamp) {
  std::string failure;
  try {
    // The line is finished before any lock is taken; only the size check,
    // the rotation and the write need it.
    const FinishedLine line(timestamp, level, sourceFile, lineNo, message);
    CommitEntry self(line.Data(), line.Size());
    Commit(self);
    if (self.line.result != FileSink::Result::kFailed) {
      return;
    }
    failure = "log file write failed: " + self.failedPath + ": " + ErrorText(self.line.error);
  } catch (...) {
    ReportDroppedRecord();
    return;
  }
  // The message is whole again now that the line is gone.
  if (!alsoToSystemLog) {
    try {
      failure.append(": ").append(message);
    } catch (...) {
    }
  }
  SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, GetSyslogPriority(level), failure.c_str());
}

// Group commit (log/commit_queue.h). A thread that finds m_mutex free
// leads: it writes its line with every line waiting (waiting a moment for
// the threads the last batch carried, CommitQueue::Gather) and marks those
// done. Alone, it pays the lock it always paid and one look at the empty
// list on either side. A thread that finds m_mutex held queues its line
// and waits to be marked done, or to be handed the lead: a leader writes
// what queued during its batch as its next one, kLeadBatches at most, so
// that none carries the others' lines for long before its own WriteLog
// returns, and hands it on at once to a waiter that spins to take it up
// (EndLead).
void CCLog::Commit(CommitEntry& self) {
  if (!m_mutex.IsInitialized()) {
    // No lock could be made: the sink runs unserialised, as it always has
    // then, and nothing queues.
    const CScopedLock lock(m_mutex);
    WriteEntries(&self);
    return;
  }
  if (TakeLockToLead(self.process)) {
    self.next = m_commits->TakeAll();
    Lead(&self, &self);
    EndLead();
    return;
  }
  m_commits->Push(self);
  // The holder may have looked for waiting lines before the push and
  // released the lock since, or may be no writer at all (LoadConfig): then
  // whoever takes the lock writes what waits. So each waiter looks again
  // when it wakes unmarked.
  for (CommitQueue::Outcome outcome = CommitQueue::Outcome::kStill;
       outcome != CommitQueue::Outcome::kDone; outcome = m_commits->Wait(self)) {
    if (outcome == CommitQueue::Outcome::kLead) {
      // Handed the lead: self and the entries behind it are this thread's.
      TakeHandedLock();
      m_commits->LeadTaken();
      Lead(&self, &self);
      EndLead();
      return;
    }
    if (TakeLockToLead(self.process)) {
      // Self among them, unless a writer took it and has written it.
      Lead(m_commits->TakeAll(), nullptr);
      EndLead();
    }
  }
}

// The checker cannot follow a lock given up again on one of two ways.
bool CCLog::TakeLockToLead(uint64_t process) LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  if (m_commits->LeadHanded(process) || !m_mutex.TryLock()) {
    return false;
  }
  // Asked again with the lock: the lead is announced before the lock is
  // released (EndLead).
  if (m_commits->LeadHanded(process)) {
    m_mutex.Unlock();
    return false;
  }
  return true;
}

// The checker cannot follow a lock taken by one of two calls in a loop.
void CCLog::TakeHandedLock() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + kHandedSpin;
  for (unsigned spins = 1; !m_mutex.TryLock(); ++spins) {
    SpinPause();
    if (spins % 16 == 0 && Clock::now() >= until) {
      m_mutex.Lock();  // fails only where CScopedLock's does: never once made
      return;
    }
  }
}

void CCLog::Lead(CommitEntry* list, const CommitEntry* self) {
  if (list == nullptr) {
    return;
  }
  list = m_commits->Gather(list);
  WriteEntries(list);
  m_commits->Written();
  while (list != nullptr) {
    CommitEntry* const next = list->next;  // read first: a marked entry may be gone
    if (list != self) {
      m_commits->Finish(*list);
    }
    list = next;
  }
}

// The checker cannot follow a lock taken again in a loop.
void CCLog::EndLead() LOGTOOL_NO_THREAD_SAFETY_ANALYSIS {
  // What queued during the batch is taken under the lock: written here as
  // the next batch; or, for a waiter that spins, the lead announced before
  // the lock is released, so that no thread takes the lock for a batch of
  // its own meanwhile; or, its batches spent, handed to a sleeping waiter
  // unannounced, so that other threads write as they come while it is
  // woken. What queued after the last look is seen by HasWaiting: it is
  // taken under the lock again, or left to the lock's holder.
  for (int batch = 1;; ++batch) {
    CommitEntry* waiting = m_commits->TakeAll();
    const bool spins = waiting != nullptr && m_commits->PutSpinnerFirst(waiting);
    if (waiting != nullptr && !spins && batch < kLeadBatches) {
      Lead(waiting, nullptr);
      continue;
    }
    if (spins) {
      m_commits->AnnounceLead(*waiting);
    }
    m_mutex.Unlock();
    if (waiting != nullptr) {
      CommitQueue::HandLead(*waiting);
      return;
    }
    if (!m_commits->HasWaiting() || !TakeLockToLead(CurrentProcessKey())) {
      return;
    }
  }
}

void CCLog::WriteEntries(CommitEntry* list) {
  if (list != nullptr && m_reloadDue) {
    try {
      RetryReload();
    } catch (...) {
      // Out of memory: the settings in force stay, a later batch tries again.
    }
  }
  while (list != nullptr) {
    FileSink::Line* lines[FileSink::kMaxBatchLines];
    size_t count = 0;
    size_t bytes = 0;
    CommitEntry* const batch = list;
    for (; list != nullptr && count < FileSink::kMaxBatchLines &&
           (count == 0 || bytes + list->line.size <= FileSink::kMaxBatchBytes);
         list = list->next) {
      lines[count++] = &list->line;
      bytes += list->line.size;
    }
    m_logFile->WriteBatch(lines, count);
    for (CommitEntry* entry = batch; entry != list; entry = entry->next) {
      if (entry->line.result == FileSink::Result::kFailed) {
        try {
          entry->failedPath = m_logFile->OpenPath();
        } catch (const std::bad_alloc&) {
          // Out of memory: the failure is reported without the path.
        }
      }
    }
  }
}

void CCLog::RotateLogFiles() {
  const CScopedLock lock(m_mutex);
  m_logFile->ShiftFiles();
}

int CCLog::GetLogLevel() const {
  const CScopedLock lock(m_mutex);
  return m_nLogLevel;
}

int CCLog::GetLogFileSize() const {
  const CScopedLock lock(m_mutex);
  return m_nLogFileSize;
}

int CCLog::GetLogFileRotateNum() const {
  const CScopedLock lock(m_mutex);
  return m_nLogFileRotateNum;
}

bool CCLog::IsLogFileOpen() const {
  const CScopedLock lock(m_mutex);
  return m_logFile->IsOpen();
}
