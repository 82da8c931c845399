// A record's log-file line, "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n", built once
// in a buffer that each thread keeps: the head (log/record_head.h) first,
// then the message formatted straight behind it by the entries in
// log/CCLogWrite.cpp and log/CCLogWide.cpp. Standard output and the system
// log read the message from there, and the log file gets the whole line in
// one write. Kept off the stack, the line lets a thread with a 64 KiB stack
// write records of any length.
#pragma once

#include <cstddef>
#include <memory>

// Size of a record's timestamp buffer, terminator included.
inline constexpr size_t kRecordTimeStampSize = 45;
// Formatting limit of a record's message, terminator included: at most
// 49,150 characters of text.
inline constexpr size_t kRecordMessageLimit = 0xBFFF;

class RecordLine {
public:
  // The calling thread's line. Its buffer is taken on first use, grows for
  // long source-file names and converted wide text, and is released when
  // the thread ends.
  static RecordLine& ForThisThread();

  // Writes the head of a record with these values and returns room for its
  // message right behind it: messageCapacity bytes, terminator included.
  // Only the base name of sourceFile is printed; a null sourceFile prints
  // as an empty name. The room stays valid until the next Begin. Throws
  // std::bad_alloc when the buffer cannot grow.
  char* Begin(const char* timestamp, int level, const char* sourceFile, int lineNo,
              size_t messageCapacity);

  // Whether message is the message of the line last begun with exactly
  // these values, so that the line can be written as it stands.
  bool Holds(const char* message, const char* timestamp, int level, const char* sourceFile,
             int lineNo) const;

private:
  friend class FinishedLine;

  std::unique_ptr<char[]> m_buffer;
  size_t m_capacity = 0;
  size_t m_headLength = 0;
  // The values of the last Begin.
  const char* m_timestamp = nullptr;
  int m_level = 0;
  const char* m_sourceFile = nullptr;
  int m_lineNo = 0;
};

// A record's whole log-file line, message and newline included, for the
// log-file sink. While the object lives the message's terminator in the
// thread's line is a newline; the destructor puts the terminator back for
// the system log, which reads the message after the log file.
class FinishedLine {
public:
  // Takes the line that the calling thread built for this record when
  // message is its message (the way of every WriteLog); builds it from the
  // values otherwise (a caller of OutputLog or WriteLogFile). Throws
  // std::bad_alloc when the line cannot be built.
  FinishedLine(const char* timestamp, int level, const char* sourceFile, int lineNo,
               const char* message);
  ~FinishedLine();
  FinishedLine(const FinishedLine&) = delete;
  FinishedLine& operator=(const FinishedLine&) = delete;

  const char* Data() const { return m_line.m_buffer.get(); }
  // Length of the line with its newline.
  size_t Size() const { return m_size; }

private:
  RecordLine& m_line;
  size_t m_size;
};
