#include "log/record_line.h"

#include <cstring>

#include "log/CCLog.h"
#include "log/process_id.h"
#include "log/record_head.h"

namespace {

// The first buffer of a thread: room for the longest narrow message behind
// a head with a base name of up to about 950 characters.
constexpr size_t kInitialCapacity = kRecordMessageLimit + 1024;

}  // namespace

RecordLine& RecordLine::ForThisThread() {
  thread_local RecordLine line;
  return line;
}

char* RecordLine::Begin(const char* timestamp, int level, const char* sourceFile, int lineNo,
                        size_t messageCapacity) {
  const char* const levelName = CCLog::GetLevelName(level);
  const char* const baseName = sourceFile == nullptr ? "" : CCLog::GetBaseName(sourceFile);
  const int pid = static_cast<int>(CurrentProcessId());
  m_timestamp = nullptr;  // holds no record until the head is in place
  size_t headLength = FormatRecordHead(m_buffer.get(), m_capacity, timestamp, pid, levelName,
                                       baseName, lineNo);
  if (headLength + messageCapacity > m_capacity) {
    size_t capacity = m_capacity < kInitialCapacity ? kInitialCapacity : m_capacity;
    while (capacity < headLength + messageCapacity) {
      capacity *= 2;
    }
    m_buffer = std::make_unique<char[]>(capacity);
    m_capacity = capacity;
    headLength = FormatRecordHead(m_buffer.get(), m_capacity, timestamp, pid, levelName,
                                  baseName, lineNo);
  }
  m_headLength = headLength;
  m_timestamp = timestamp;
  m_level = level;
  m_sourceFile = sourceFile;
  m_lineNo = lineNo;
  char* const message = m_buffer.get() + m_headLength;
  message[0] = '\0';
  return message;
}

bool RecordLine::Holds(const char* message, const char* timestamp, int level,
                       const char* sourceFile, int lineNo) const {
  return m_timestamp != nullptr && message == m_buffer.get() + m_headLength &&
         timestamp == m_timestamp && level == m_level && sourceFile == m_sourceFile &&
         lineNo == m_lineNo;
}

FinishedLine::FinishedLine(const char* timestamp, int level, const char* sourceFile,
                           int lineNo, const char* message)
    : m_line(RecordLine::ForThisThread()) {
  if (!m_line.Holds(message, timestamp, level, sourceFile, lineNo)) {
    const size_t size = std::strlen(message) + 1;
    std::memcpy(m_line.Begin(timestamp, level, sourceFile, lineNo, size), message, size);
  }
  char* const text = m_line.m_buffer.get() + m_line.m_headLength;
  m_size = m_line.m_headLength + std::strlen(text) + 1;
  m_line.m_buffer[m_size - 1] = '\n';
}

FinishedLine::~FinishedLine() {
  m_line.m_buffer[m_size - 1] = '\0';
}
