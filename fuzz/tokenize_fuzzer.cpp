// Drives SafeTokenize and ParseUInt64 of common/safe_string.h with random
// text. Walking a string with one delimiter set must give tokens that are
// never empty and hold no delimiter, whose concatenation is the text minus
// its delimiters, with nothing but delimiters overwritten; a delimiter set
// that changes from call to call must keep the first two rules. ParseUInt64
// must agree with strtoull in value, end position and errno.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/safe_string.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsDelimiter(char c, const std::string& delimiters) {
  return delimiters.find(c) != std::string::npos;
}

void CheckToken(const char* token, const std::string& delimiters) {
  const size_t length = strlen(token);
  FUZZ_CHECK(length > 0);
  for (size_t i = 0; i < length; ++i) {
    FUZZ_CHECK(!IsDelimiter(token[i], delimiters));
  }
}

// Walks text with fixed delimiters, or with a new set before each call.
void CheckTokenize(FuzzedDataProvider& input) {
  const bool changingSets = input.ConsumeBool();
  std::string delimiters = input.ConsumeRandomLengthString(8).c_str();
  const std::string text = input.ConsumeRandomLengthString(512).c_str();
  // Sized exactly, so that a read past the terminator is caught.
  std::vector<char> buffer(text.c_str(), text.c_str() + text.size() + 1);

  // The cursor starts somewhere the tokenizer must not write to or read
  // through: a first call gets the string itself.
  char unrelated = 'u';
  char* cursor = &unrelated;
  std::string joined;
  const char* previousEnd = buffer.data();
  char* start = buffer.data();
  for (size_t calls = 0;; ++calls) {
    FUZZ_CHECK(calls <= text.size());  // every call but the last uses up a token
    char* const before = cursor;
    const char* token = SafeTokenize(start, delimiters.c_str(), &cursor);
    start = nullptr;
    if (token == nullptr) {
      FUZZ_CHECK(cursor == before);
      break;
    }
    CheckToken(token, delimiters);
    const size_t length = strlen(token);
    FUZZ_CHECK(token >= previousEnd && token + length <= buffer.data() + text.size());
    // The cursor stands behind the token's delimiter, or at the terminator.
    FUZZ_CHECK(cursor == token + length + (token + length == buffer.data() + text.size() ? 0 : 1));
    previousEnd = token + length;
    joined.append(token, length);
    if (changingSets) {
      delimiters = input.ConsumeRandomLengthString(8).c_str();
    }
  }
  if (changingSets) {
    return;
  }
  std::string withoutDelimiters;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsDelimiter(text[i], delimiters)) {
      withoutDelimiters += text[i];
    }
    // Only delimiters may have been overwritten, and only with a terminator.
    FUZZ_CHECK(buffer[i] == text[i] || (buffer[i] == '\0' && IsDelimiter(text[i], delimiters)));
  }
  FUZZ_CHECK(joined == withoutDelimiters);
}

void CheckParse(FuzzedDataProvider& input) {
  // Bases outside 2 to 36 (other than 0) are errors that strtoull reports.
  const int base = input.ConsumeIntegralInRange(-1, 37);
  const bool wantEnd = input.ConsumeBool();
  const std::string text = input.ConsumeRandomLengthString(128);

  errno = 0;
  char* expectedEnd = nullptr;
  const unsigned long long expected = strtoull(text.c_str(), &expectedEnd, base);
  const int expectedErrno = errno;

  errno = 0;
  char* end = nullptr;
  const uint64_t value = ParseUInt64(text.c_str(), wantEnd ? &end : nullptr, base);
  FUZZ_CHECK(value == expected);
  FUZZ_CHECK(errno == expectedErrno);
  FUZZ_CHECK(!wantEnd || end == expectedEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    CheckTokenize(input);
  } else {
    CheckParse(input);
  }
  return 0;
}
