// The process-wide logging service: the CCLog class and its one object
// CCLog::m_instance, the level table and the service's global constants.
// The service configures itself from log.ini and writes each record to a
// rotating log file, the system log and optionally standard output. Its lock
// is common/recursive_mutex.h; the log file is log/file_sink.h.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/recursive_mutex.h"
#include "common/thread_annotations.h"
#include "log/log_constants.h"

class CommitQueue;
struct CommitEntry;
class FileSink;
class RateLimit;
class StartDirectory;
struct LogFileSettings;
struct ConfigurationReport;

class CCLog {
public:
  // The process's logger, constructed with configuration loading on during
  // static initialisation and destroyed at normal exit.
  static CCLog m_instance;

  // Logging on, standard output off, no log file, all sizes 0; holds the
  // working directory as the start directory (log/start_directory.h); then
  // runs LoadConfig when bLoadConfig is true (its result is not kept).
  explicit CCLog(bool bLoadConfig);
  // Closes the log file.
  ~CCLog() LOGTOOL_EXCLUDES(m_mutex);

  CCLog(const CCLog&) = delete;
  CCLog& operator=(const CCLog&) = delete;

  // Reads the first log.ini that loads from INI_FILE_SEARCH_ORDER (defaults
  // for whatever is missing) and opens the log file for appending, creating
  // it when nothing is at its path (FileSink::Open of log/file_sink.h); a
  // log file already open at that path stays open. Relative names, "." and
  // "./conf" of the search included, start from the start directory, the
  // working directory when the object was built. A log.ini that cannot be
  // read for want of a descriptor or memory, or an I/O error (anything but
  // "no log.ini anywhere", LoadSettingsFile of log/settings_file.h), changes
  // no setting: it is reported, and a later record reads it again, once a
  // second at most; at the first load that leaves logging on with no file
  // until a read succeeds. Returns true when the log file is open
  // afterwards. Never throws.
  bool LoadConfig() LOGTOOL_EXCLUDES(m_mutex);

  // Submits one record: facility (DBGLOG_ONLY, SYSLOG_ONLY, BOTH), level
  // (index into LOG_LEVEL_TABLE), source file and line it is about, and a
  // printf-style text. Does nothing while logging is off. Text beyond 49,150
  // characters is cut. Never throws; a record the log file did not take is
  // reported to the system log (WriteLogFile), and so is one lost for want
  // of memory, as often as the report limit allows (ReportDroppedRecord).
  void WriteLog(int facility, int level, const char* sourceFile, int lineNo,
                const char* format, ...) __attribute__((format(printf, 6, 7)))
      LOGTOOL_EXCLUDES(m_mutex);
  // WriteLog with the format's arguments as a va_list.
  void WriteLogV(int facility, int level, const char* sourceFile, int lineNo,
                 const char* format, va_list args) __attribute__((format(printf, 6, 0)))
      LOGTOOL_EXCLUDES(m_mutex);

  // The wide-character WriteLog: sourceFile and format are wide text, the
  // arguments those of vswprintf; text beyond 49,150 wide characters is cut.
  // The source-file name and the formatted text are converted to the
  // encoding of the environment's locale (LC_ALL, LC_CTYPE, LANG). When
  // either cannot be converted (a character the locale cannot represent, a
  // locale that is not installed, a null sourceFile) the record is dropped
  // on every sink, standard output included. Does nothing, not even
  // formatting, while logging is off. Never throws.
  void WriteLog(int facility, int level, const wchar_t* sourceFile, int lineNo,
                const wchar_t* format, ...) LOGTOOL_EXCLUDES(m_mutex);
  // The wide WriteLog with the format's arguments as a va_list.
  void WriteLogV(int facility, int level, const wchar_t* sourceFile, int lineNo,
                 const wchar_t* format, va_list args) LOGTOOL_EXCLUDES(m_mutex);

  // Whether log.ini switched logging on (true before any configuration).
  bool IsLogEnabled() const { return m_bLogEnable.load(std::memory_order_relaxed); }

  // Hands a formatted record to the sinks: standard output when switched
  // on, the log file for facility 0 or 2, the system log for 1 or 2.
  void OutputLog(int facility, int level, const char* sourceFile, int lineNo,
                 const char* message, const char* timestamp) LOGTOOL_EXCLUDES(m_mutex);

  // The three sinks share one parameter list. sourceFile must not be null
  // for the two text sinks; WriteSyslog uses only level and message.
  // Prints "%s [%05d] [%5s] [%-25s(%03d)]\t%s\n" through stdout, unflushed.
  void WriteStdOut(int level, const char* sourceFile, int lineNo, const char* message,
                   const char* timestamp);
  // Appends "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n" to the log file,
  // rotating it first when it is full (log/file_sink.h). When no log file is
  // open (its failed open was reported when met), the open is tried again,
  // once a second at most, and the record is written when it succeeds;
  // otherwise the file does not get it. A write that the file does not
  // take (EFBIG, ENOSPC, EIO, a short write) sends the record to the
  // system log at its level's priority instead, as
  // "log file write failed: PATH: REASON: TEXT"; where OutputLog sends the
  // record there anyway (BOTH), the failure alone, without ": TEXT". Never
  // throws: a record that cannot be built for want of memory is dropped.
  void WriteLogFile(int level, const char* sourceFile, int lineNo, const char* message,
                    const char* timestamp) LOGTOOL_EXCLUDES(m_mutex);
  // Shifts the log file and its rotated files one step up: the live file
  // becomes "<base>_1<extension>", the file numbered LogFileRotateNum drops
  // out. Makes no fresh file: the next record that finds the file full
  // does, as part of its rotation.
  void RotateLogFiles() LOGTOOL_EXCLUDES(m_mutex);

  // Sends the bare message under DEFAULT_SYSLOG_IDENTITY, LOG_PID and
  // LOG_USER at the level's priority, on a connection of its own.
  void WriteSyslog(int level, const char* sourceFile, int lineNo, const char* message,
                   const char* timestamp);

  // The level's name and system-log priority (LogLevelRow), and a source
  // file's base name (SourceBaseName), of log/log_constants.h.
  static const char* GetLevelName(int level) { return LogLevelRow(level).name; }
  static int GetSyslogPriority(int level) { return LogLevelRow(level).syslogPriority; }
  static const char* GetBaseName(const char* path) { return SourceBaseName(path); }
  // Writes the local time as "%Y/%m/%d %H:%M:%S %z" into buffer (size bytes
  // including the terminator). Leaves the buffer as it was when the time
  // cannot be converted. Returns buffer.
  static char* GetTimeStamp(char* buffer, size_t size);

  // Settings as last loaded; a rotation in another thread reloads them.
  // The path is the object's own buffer, rewritten by such a reload: read
  // it while no other thread writes records.
  const char* GetLogFilePath() const LOGTOOL_NO_THREAD_SAFETY_ANALYSIS { return m_szLogFilePath; }
  bool IsStdOutputEnabled() const { return m_bLogEnableStdOutput.load(std::memory_order_relaxed); }
  int GetLogLevel() const LOGTOOL_EXCLUDES(m_mutex);
  int GetLogFileSize() const LOGTOOL_EXCLUDES(m_mutex);
  int GetLogFileRotateNum() const LOGTOOL_EXCLUDES(m_mutex);
  bool IsLogFileOpen() const LOGTOOL_EXCLUDES(m_mutex);
  // What the last LoadConfig found (each log.ini candidate's verdict, the
  // malformed lines of the one used, each setting and where it came
  // from) and what a record would meet at the log file now
  // (log/configuration_report.h, which the caller includes). Changes
  // nothing. Throws only what allocation throws.
  ConfigurationReport InspectConfiguration() const LOGTOOL_EXCLUDES(m_mutex);

private:
  // The log file's part of the settings in force.
  LogFileSettings FileSettingsInForce() const LOGTOOL_REQUIRES(m_mutex);
  // Reads log.ini from the start directory and swaps the new settings in
  // whole; on a failure keeps them, reports it and has a later record try
  // again. Returns the log file's part of the new settings, or nothing.
  std::optional<LogFileSettings> ReloadSettings() LOGTOOL_REQUIRES(m_mutex);
  // ReloadSettings again once its pause has passed, and the log file opened
  // anew at the path that then holds.
  void RetryReload() LOGTOOL_REQUIRES(m_mutex);
  // Reports a record lost for want of memory, through the report limit
  // (log/system_log.h): "log record dropped: out of memory". Allocates
  // nothing.
  static void ReportDroppedRecord();
  // WriteLogFile for a record that goes to the system log as well when
  // alsoToSystemLog is true.
  void AppendToLogFile(bool alsoToSystemLog, int level, const char* sourceFile, int lineNo,
                       const char* message, const char* timestamp) LOGTOOL_EXCLUDES(m_mutex);
  // Takes the group commit of log/commit_queue.h for self, an entry
  // of the calling thread's: returns once its line went through the sink.
  // Never throws.
  void Commit(CommitEntry& self) LOGTOOL_EXCLUDES(m_mutex);
  // Writes the entries of list into the sink, in batches; a line that
  // failed gets the path it failed on. Never throws.
  void WriteEntries(CommitEntry* list) LOGTOOL_REQUIRES(m_mutex);
  // Writes list (null for none), gathered first (CommitQueue::Gather), and
  // marks its entries but self (the caller's own, first in list, or null)
  // done. Never throws.
  void Lead(CommitEntry* list, const CommitEntry* self) LOGTOOL_REQUIRES(m_mutex);
  // Takes m_mutex to lead, unless a lead handed on in process waits to be
  // taken up (CommitQueue::LeadHanded).
  bool TakeLockToLead(uint64_t process) LOGTOOL_TRY_ACQUIRE(true, m_mutex);
  // Takes m_mutex for a lead handed to this thread. Its hander released
  // it; for a lead announced (CommitQueue::AnnounceLead) only a thread that
  // is no writer can hold it meanwhile (LoadConfig, a getter,
  // RotateLogFiles, the destructor), or one that takes it to see the lead
  // handed and gives it back: spins through that rather than sleeping,
  // then waits.
  void TakeHandedLock() LOGTOOL_ACQUIRE(m_mutex);
  // Ends a Lead: what queued meanwhile is written here as further batches
  // (kLeadBatches in all at most), or handed to one of it, at once to one
  // that spins (CommitQueue::PutSpinnerFirst); releases m_mutex.
  void EndLead() LOGTOOL_RELEASE(m_mutex);

  // First: constructed before anything can need it. It serialises the
  // log-file sink and guards the settings that a rotation reloads.
  mutable CRecursiveMutex m_mutex;
  char m_szLogFilePath[1024] LOGTOOL_GUARDED_BY(m_mutex);
  // The two switches are read by writers without the lock while a reload
  // under the lock may rewrite them, hence atomic.
  std::atomic<bool> m_bLogEnable;
  std::atomic<bool> m_bLogEnableStdOutput;
  int m_nLogLevel LOGTOOL_GUARDED_BY(m_mutex);
  int m_nLogFileSize LOGTOOL_GUARDED_BY(m_mutex);
  int m_nLogFileRotateNum LOGTOOL_GUARDED_BY(m_mutex);
  // Whether a load of log.ini has succeeded: until then no path is known.
  bool m_settingsLoaded LOGTOOL_GUARDED_BY(m_mutex) = false;
  // Whether the last load failed, and when a record may read log.ini again.
  bool m_reloadDue LOGTOOL_GUARDED_BY(m_mutex) = false;
  // The parts below are held by pointer so that this header, which
  // programs that log include, needs none of theirs; the pointers never
  // change.
  std::unique_ptr<RateLimit> m_reloadRetry LOGTOOL_PT_GUARDED_BY(m_mutex);
  // Held when built; given to the log.ini search and to the log file.
  std::unique_ptr<StartDirectory> m_start LOGTOOL_PT_GUARDED_BY(m_mutex);
  // The log file (log/file_sink.h), used only with m_mutex held.
  std::unique_ptr<FileSink> m_logFile LOGTOOL_PT_GUARDED_BY(m_mutex);
  // What the last load found, for InspectConfiguration; its log file part
  // is filled only there.
  std::unique_ptr<ConfigurationReport> m_lastLoad LOGTOOL_PT_GUARDED_BY(m_mutex);
  // The lines of threads waiting while another writes. It takes no lock of
  // its own and none guards it: its entries belong to the thread that took
  // them (log/commit_queue.h).
  std::unique_ptr<CommitQueue> m_commits;
};
