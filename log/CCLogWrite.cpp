// The write side: record entry, dispatch, the standard-output and
// system-log sinks and the helpers that format a record's fields. The
// log-file sink is log/CCLogFileSink.cpp.
#include <time.h>

#include <cstring>
#include <new>

#include "common/system_helpers.h"
#include "log/CCLog.h"
#include "log/process_id.h"
#include "log/record_line.h"
#include "log/system_log.h"

namespace {

// log-tool and most callers hand their text over as the argument of "%s".
// Copying it gives exactly what the formatter would, cut at the same limit,
// at a fraction of the formatter's cost. Returns false, having copied
// nothing, for any other format and for a null text.
bool CopyPlainText(const char* format, va_list args, char* message) {
  if (std::strcmp(format, "%s") != 0) {
    return false;
  }
  va_list peek;
  va_copy(peek, args);
  const char* text = va_arg(peek, const char*);
  va_end(peek);
  if (text == nullptr) {
    return false;
  }
  const size_t length = strnlen(text, kRecordMessageLimit - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
  return true;
}

}  // namespace

void CCLog::WriteLog(int facility, int level, const char* sourceFile, int lineNo,
                     const char* format, ...) {
  if (!IsLogEnabled()) {
    return;
  }
  va_list args;
  va_start(args, format);
  WriteLogV(facility, level, sourceFile, lineNo, format, args);
  va_end(args);
}

void CCLog::WriteLogV(int facility, int level, const char* sourceFile, int lineNo,
                      const char* format, va_list args) {
  if (!IsLogEnabled()) {
    return;
  }
  char timestamp[kRecordTimeStampSize] = {};
  GetTimeStamp(timestamp, sizeof timestamp);
  // The message is formatted straight into the log-file line, where the
  // head goes in front of it when the log file takes the record. vsnprintf
  // terminates the text within the limit even when it cuts it or fails, so
  // the room is not cleared first.
  char* message = nullptr;
  try {
    message = RecordLine::ForThisThread().Begin(timestamp, level, sourceFile, lineNo,
                                                kRecordMessageLimit);
  } catch (const std::bad_alloc&) {
    ReportDroppedRecord();  // no memory for the thread's first line
    return;
  }
  if (!CopyPlainText(format, args, message)) {
    vsnprintf(message, kRecordMessageLimit, format, args);
  }
  OutputLog(facility, level, sourceFile, lineNo, message, timestamp);
}

void CCLog::OutputLog(int facility, int level, const char* sourceFile, int lineNo,
                      const char* message, const char* timestamp) {
  if (IsStdOutputEnabled()) {
    WriteStdOut(level, sourceFile, lineNo, message, timestamp);
  }
  if (facility == DBGLOG_ONLY || facility == BOTH) {
    AppendToLogFile(facility == BOTH, level, sourceFile, lineNo, message, timestamp);
  }
  if (facility == SYSLOG_ONLY || facility == BOTH) {
    WriteSyslog(level, sourceFile, lineNo, message, timestamp);
  }
}

void CCLog::ReportDroppedRecord() {
  SendReport(DEFAULT_SYSLOG_IDENTITY, LOG_ERR, "log record dropped: out of memory");
}

void CCLog::WriteStdOut(int level, const char* sourceFile, int lineNo, const char* message,
                        const char* timestamp) {
  printf("%s [%05d] [%5s] [%-25s(%03d)]\t%s\n", timestamp, static_cast<int>(CurrentProcessId()),
         GetLevelName(level), GetBaseName(sourceFile), lineNo, message);
}

void CCLog::WriteSyslog(int level, const char* /*sourceFile*/, int /*lineNo*/,
                        const char* message, const char* /*timestamp*/) {
  SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, GetSyslogPriority(level), message);
}

char* CCLog::GetTimeStamp(char* buffer, size_t size) {
  // Converting and formatting the local time costs more than the rest of a
  // short record, and within one second the text cannot change: each thread
  // keeps the last text it made. A new second converts again with
  // ToLocalTime, which follows a change of time zone in a long-running
  // program.
  thread_local time_t cachedSecond = -1;
  thread_local char cached[kRecordTimeStampSize];
  thread_local size_t cachedLength = 0;

  const time_t now = time(nullptr);
  if (now != cachedSecond) {
    struct tm local;
    if (ToLocalTime(&local, &now) != 0) {
      return buffer;
    }
    cachedLength = strftime(cached, sizeof cached, "%Y/%m/%d %H:%M:%S %z", &local);
    cached[cachedLength] = '\0';  // strftime leaves the buffer undefined when it fails
    cachedSecond = now;
  }
  if (cachedLength < size) {
    std::memcpy(buffer, cached, cachedLength + 1);
  }
  return buffer;
}
