// The logging service's side of the log file: one record's way from
// WriteLogFile into the file sink (log/file_sink.h), and the report of a
// record the file did not take.
//
// Every lock of the service, and what it orders:
//
//   m_mutex (CCLog, recursive)  the threads of this process around the file
//                               sink and the settings a rotation reloads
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
//   ├─ m_mutex taken (CScopedLock) ───────────────────────────────────┐
//   │  a failed load of log.ini: read again, once a second at most    │
//   │  FileSink::Write                                                │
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
//   └─ m_mutex released, on every way out ────────────────────────────┘
//   a write the file did not take ─▶ reported to the system log
//
// The system-log connection is taken after every other lock is released
// or while only m_mutex is held; the other two are taken alone.
#include <string>

#include "log/CCLog.h"
#include "log/file_sink.h"
#include "log/log_rotation.h"
#include "log/record_line.h"
#include "log/system_log.h"

void CCLog::WriteLogFile(int level, const char* sourceFile, int lineNo, const char* message,
                         const char* timestamp) {
  AppendToLogFile(false, level, sourceFile, lineNo, message, timestamp);
}

// Running out of memory (the line of a record handed over directly, the
// report) drops the record from the log file on purpose: a caller of
// WriteLog never sees an exception.
void CCLog::AppendToLogFile(bool alsoToSystemLog, int level, const char* sourceFile,
                            int lineNo, const char* message, const char* timestamp) {
  std::string failure;
  try {
    // The line is finished before the lock is taken; only the size check,
    // the rotation and the write need it.
    const FinishedLine line(timestamp, level, sourceFile, lineNo, message);
    const CScopedLock lock(m_mutex);
    if (m_reloadDue) {
      RetryReload();
    }
    if (m_logFile->Write(line.Data(), line.Size()) != FileSink::Result::kFailed) {
      return;
    }
    failure = "log file write failed: " + m_logFile->OpenPath() + ": " +
              ErrorText(m_logFile->WriteError());
  } catch (...) {
    return;
  }
  // The message is whole again now that the line is gone.
  try {
    if (!alsoToSystemLog) {
      failure.append(": ").append(message);
    }
    SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, GetSyslogPriority(level), failure.c_str());
  } catch (...) {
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
