// The wide-character record entries: the record is formatted in wide
// characters, its source-file name and text are converted to the encoding
// of the environment's locale, and it goes on to the sinks like a narrow one
// (log/CCLogWrite.cpp).
#include <cwchar>
#include <string>

#include "common/text_conversion.h"
#include "log/CCLog.h"

namespace {

constexpr size_t kWideMessageBufferSize = 0xC000;  // 49,152 wide characters
constexpr size_t kWideMessageLimit = 0xBFFF;       // 49,151 with the terminator

}  // namespace

void CCLog::WriteLog(int facility, int level, const wchar_t* sourceFile, int lineNo,
                     const wchar_t* format, ...) {
  if (!IsLogEnabled()) {
    return;
  }
  va_list args;
  va_start(args, format);
  WriteLogV(facility, level, sourceFile, lineNo, format, args);
  va_end(args);
}

void CCLog::WriteLogV(int facility, int level, const wchar_t* sourceFile, int lineNo,
                      const wchar_t* format, va_list args) {
  if (!IsLogEnabled()) {
    return;
  }
  // vswprintf terminates what it formats, except when it fails: longer
  // output (-1, the first 49,150 characters in place unterminated) or a bad
  // format leaves an unterminated part. Only then is the buffer cleared and
  // the record formatted again, so a text that is too long is cut, not
  // lost; clearing 192 KiB before every record would cost more than the
  // rest of it.
  wchar_t message[kWideMessageBufferSize];
  va_list retry;
  va_copy(retry, args);
  if (vswprintf(message, kWideMessageLimit, format, args) < 0) {
    std::wmemset(message, L'\0', kWideMessageBufferSize);
    vswprintf(message, kWideMessageLimit, format, retry);
  }
  va_end(retry);
  // A record is written whole or not at all: one that the environment's
  // encoding cannot carry, or an environment whose locale cannot be built,
  // drops it from every sink.
  std::string narrowSourceFile;
  std::string narrowMessage;
  if (WideToLocalString(sourceFile, narrowSourceFile, nullptr) == 0 ||
      WideToLocalString(message, narrowMessage, nullptr) == 0) {
    return;
  }
  StampAndOutput(facility, level, narrowSourceFile.c_str(), lineNo, narrowMessage.c_str());
}
