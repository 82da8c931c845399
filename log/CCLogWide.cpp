// The wide-character record entries: the record is formatted in wide
// characters, its source-file name and text are converted to the encoding
// of the environment's locale, and it goes on to the sinks like a narrow one
// (log/CCLogWrite.cpp). The text is converted straight into the record's
// log-file line (log/record_line.h).
#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>

#include "common/text_conversion.h"
#include "log/CCLog.h"
#include "log/record_line.h"
#include "log/thread_object.h"

namespace {

constexpr size_t kWideMessageBufferSize = 0xC000;  // 49,152 wide characters
constexpr size_t kWideMessageLimit = 0xBFFF;       // 49,151 with the terminator
// A thread's first wide buffer; most records fit, and a thread that never
// formats a long one never holds the whole 192 KiB.
constexpr size_t kFirstWideBufferSize = 1024;

struct WideText {
  const wchar_t* text;
  size_t length;
};

// L"%ls" with a text: the text itself, cut at the limit as vswprintf would
// cut it, without formatting or copying it. False for any other format and
// for a null text.
bool TakePlainText(const wchar_t* format, va_list args, WideText& out) {
  if (std::wcscmp(format, L"%ls") != 0) {
    return false;
  }
  va_list peek;
  va_copy(peek, args);
  const wchar_t* text = va_arg(peek, const wchar_t*);
  va_end(peek);
  if (text == nullptr) {
    return false;
  }
  out = {text, wcsnlen(text, kWideMessageLimit - 1)};
  return true;
}

// What a thread keeps for its wide records (log/thread_object.h).
struct WideBuffers {
  std::unique_ptr<wchar_t[]> text;  // the formatted text
  size_t textSize = 0;              // wide characters in text
  std::string sourceFile;           // the converted source-file name
};

// Formats into the calling thread's wide buffer; the text stays valid until
// the thread's next record. Throws std::bad_alloc.
WideText FormatWideText(WideBuffers& buffers, const wchar_t* format, va_list args) {
  if (buffers.textSize == 0) {
    buffers.text = std::make_unique<wchar_t[]>(kFirstWideBufferSize);
    buffers.textSize = kFirstWideBufferSize;
  }
  va_list retry;
  va_copy(retry, args);
  int length = vswprintf(buffers.text.get(), std::min(buffers.textSize - 1, kWideMessageLimit),
                         format, args);
  if (length < 0 && buffers.textSize < kWideMessageBufferSize) {
    buffers.text = std::make_unique<wchar_t[]>(kWideMessageBufferSize);
    buffers.textSize = kWideMessageBufferSize;
    va_list again;
    va_copy(again, retry);
    length = vswprintf(buffers.text.get(), kWideMessageLimit, format, again);
    va_end(again);
  }
  // vswprintf terminates what it formats, except when it fails: longer
  // output (the first 49,150 characters in place, unterminated) or a bad
  // format leaves an unterminated part. Only then is the buffer cleared and
  // the record formatted again, so a text that is too long is cut, not
  // lost; clearing 192 KiB before every record would cost more than the
  // rest of it.
  if (length < 0) {
    std::wmemset(buffers.text.get(), L'\0', buffers.textSize);
    vswprintf(buffers.text.get(), kWideMessageLimit, format, retry);
  }
  va_end(retry);
  return {buffers.text.get(), std::wcslen(buffers.text.get())};
}

// Converts the source-file name into the thread's buffer. Returns the
// narrow name, or null when the name cannot be converted. Throws
// std::bad_alloc.
const char* ConvertSourceFile(WideBuffers& buffers, const LocalTextEncoder& encoder,
                              const wchar_t* sourceFile) {
  std::string& name = buffers.sourceFile;
  const size_t length = std::wcslen(sourceFile);
  name.resize(encoder.Bound(length));
  const long converted = encoder.Convert(sourceFile, length, name.data());
  if (converted < 0) {
    return nullptr;
  }
  name.resize(static_cast<size_t>(converted));
  return name.c_str();
}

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
  if (!IsLogEnabled() || sourceFile == nullptr) {
    return;
  }
  char timestamp[kRecordTimeStampSize] = {};
  GetTimeStamp(timestamp, sizeof timestamp);
  // A record is written whole or not at all: one that the environment's
  // encoding cannot carry, an environment whose locale cannot be built, or
  // running out of memory drops it from every sink.
  const char* narrowSourceFile = nullptr;
  char* message = nullptr;
  try {
    const LocalTextEncoder encoder(nullptr);
    if (!encoder.Ok()) {
      return;
    }
    WideBuffers& buffers = ThisThreadObject<WideBuffers>();
    narrowSourceFile = ConvertSourceFile(buffers, encoder, sourceFile);
    if (narrowSourceFile == nullptr) {
      return;
    }
    WideText text{};
    if (!TakePlainText(format, args, text)) {
      text = FormatWideText(buffers, format, args);
    }
    message = RecordLine::ForThisThread().Begin(timestamp, level, narrowSourceFile, lineNo,
                                                encoder.Bound(text.length) + 1);
    const long length = encoder.Convert(text.text, text.length, message);
    if (length < 0) {
      return;
    }
    message[length] = '\0';
  } catch (...) {
    return;
  }
  OutputLog(facility, level, narrowSourceFile, lineNo, message, timestamp);
}
