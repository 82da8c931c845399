#include "log/record_line.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "log/log_constants.h"
#include "log/process_id.h"
#include "log/record_head.h"
#include "log/thread_object.h"

namespace {

// Room kept in front of the message for the head: enough for a base name
// of about 180 characters. A longer head moves the message back.
constexpr size_t kHeadRoom = 256;
// The first buffer of a thread: room for the head and the longest narrow
// message.
constexpr size_t kInitialCapacity = kHeadRoom + kRecordMessageLimit;

}  // namespace

RecordLine& RecordLine::ForThisThread() {
  return ThisThreadObject<RecordLine>();
}

void RecordLine::Reserve(size_t capacity) {
  if (capacity <= m_capacity) {
    return;
  }
  size_t grown = m_capacity < kInitialCapacity ? kInitialCapacity : m_capacity;
  while (grown < capacity) {
    grown *= 2;
  }
  char* const buffer = static_cast<char*>(std::malloc(grown));
  if (buffer == nullptr) {
    throw std::bad_alloc();
  }
  m_buffer.reset(buffer);
  m_capacity = grown;
}

char* RecordLine::Begin(const char* timestamp, int level, const char* sourceFile, int lineNo,
                        size_t messageCapacity) {
  m_timestamp = nullptr;  // holds no record until the room is there
  Reserve(kHeadRoom + messageCapacity);
  m_messageOffset = kHeadRoom;
  m_timestamp = timestamp;
  m_level = level;
  m_sourceFile = sourceFile;
  m_lineNo = lineNo;
  return m_buffer.get() + m_messageOffset;
}

bool RecordLine::Holds(const char* message, const char* timestamp, int level,
                       const char* sourceFile, int lineNo) const {
  return m_timestamp != nullptr && message == m_buffer.get() + m_messageOffset &&
         timestamp == m_timestamp && level == m_level && sourceFile == m_sourceFile &&
         lineNo == m_lineNo;
}

FinishedLine::FinishedLine(const char* timestamp, int level, const char* sourceFile,
                           int lineNo, const char* message) {
  RecordLine& line = RecordLine::ForThisThread();
  if (!line.Holds(message, timestamp, level, sourceFile, lineNo)) {
    const size_t size = std::strlen(message) + 1;
    // memmove: the message may be the one in the line, begun for other values.
    std::memmove(line.Begin(timestamp, level, sourceFile, lineNo, size), message, size);
  }
  const char* const levelName = LogLevelRow(level).name;
  const char* const baseName = sourceFile == nullptr ? "" : SourceBaseName(sourceFile);
  const int pid = static_cast<int>(CurrentProcessId());
  // With no room given, FormatRecordHead only measures the head.
  const size_t headLength =
      FormatRecordHead(nullptr, 0, timestamp, pid, levelName, baseName, lineNo);
  char* const text = line.m_buffer.get() + line.m_messageOffset;
  const size_t textLength = std::strlen(text);
  m_size = headLength + textLength + 1;
  if (headLength <= line.m_messageOffset) {
    m_start = text - headLength;
    m_newline = text + textLength;
  } else {
    // A head longer than the room in front: the line is put together in a
    // copy, as the message must stay where the other sinks look for it.
    m_longLine.resize(m_size);
    m_start = m_longLine.data();
    std::memcpy(m_start + headLength, text, textLength);
    m_newline = m_start + m_size - 1;
  }
  FormatRecordHead(m_start, headLength, timestamp, pid, levelName, baseName, lineNo);
  *m_newline = '\n';
}

FinishedLine::~FinishedLine() {
  if (m_longLine.empty()) {
    *m_newline = '\0';
  }
}
