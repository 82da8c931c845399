// A record's log-file line, "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n", built once
// in a buffer that each thread keeps: the entries in log/CCLogWrite.cpp and
// log/CCLogWide.cpp format the message into it, and the head
// (log/record_head.h) goes in front of the message only when the log file
// takes the record. Standard output and the system log read the message
// from there, and the log file gets the whole line in one write. Kept off
// the stack, the line lets a thread with a 64 KiB stack write records of
// any length.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

// Size of a record's timestamp buffer, terminator included.
inline constexpr size_t kRecordTimeStampSize = 45;
// Formatting limit of a record's message, terminator included: at most
// 49,150 characters of text.
inline constexpr size_t kRecordMessageLimit = 0xBFFF;

class RecordLine {
public:
  // The calling thread's line (log/thread_object.h). Its buffer is taken on
  // first use, grows for long source-file names and converted wide text,
  // and is released when the thread ends. Throws std::bad_alloc.
  static RecordLine& ForThisThread();

  // Starts the line of a record with these values and returns the room for
  // its message: messageCapacity bytes, terminator included, valid until
  // the next Begin; the caller writes the message there. The values are
  // kept by address for the head; only the base name of sourceFile is
  // printed, and a null sourceFile prints as an empty name. Throws
  // std::bad_alloc when the buffer cannot grow.
  char* Begin(const char* timestamp, int level, const char* sourceFile, int lineNo,
              size_t messageCapacity);

  // Whether message is the message of the line last begun with exactly
  // these values, so that the line can be finished as it stands.
  bool Holds(const char* message, const char* timestamp, int level, const char* sourceFile,
             int lineNo) const;

private:
  friend class FinishedLine;

  // Makes the buffer hold at least capacity bytes; its content is lost
  // when it grows. Throws std::bad_alloc.
  void Reserve(size_t capacity);

  // The buffer is left uninitialised: a record touches only its own bytes,
  // so a one-record run pays for the pages of its line, not of the longest.
  struct Free {
    void operator()(char* buffer) const { std::free(buffer); }
  };
  std::unique_ptr<char[], Free> m_buffer;
  size_t m_capacity = 0;
  size_t m_messageOffset = 0;
  // The values of the last Begin; m_timestamp is null while none holds.
  const char* m_timestamp = nullptr;
  int m_level = 0;
  const char* m_sourceFile = nullptr;
  int m_lineNo = 0;
};

// A record's whole log-file line, head, message and newline, for the
// log-file sink. While the object lives the message's terminator in the
// thread's line is a newline; the destructor puts the terminator back for
// the system log, which reads the message after the log file.
class FinishedLine {
public:
  // Finishes the line that the calling thread began for this record when
  // message is its message (the way of every WriteLog); builds it from the
  // values otherwise (a caller of OutputLog or WriteLogFile). message must
  // not lie in the thread's line unless it is the message of that line.
  // Throws std::bad_alloc when the line cannot be built.
  FinishedLine(const char* timestamp, int level, const char* sourceFile, int lineNo,
               const char* message);
  ~FinishedLine();
  FinishedLine(const FinishedLine&) = delete;
  FinishedLine& operator=(const FinishedLine&) = delete;

  const char* Data() const { return m_start; }
  // Length of the line with its newline.
  size_t Size() const { return m_size; }

private:
  char* m_start;    // in the thread's line, or in m_longLine
  char* m_newline;  // in place of the message's terminator, or in m_longLine
  size_t m_size;
  std::string m_longLine;  // the line when its head is too long for the room
};
