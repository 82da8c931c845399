// Drives the three AppendPath forms of common/file_utils.h with random
// directories, names and limits and checks them against the header: one '/'
// between directory and name unless the directory is empty or ends with one;
// the whole name or nothing; on failure 0 and an emptied directory. The
// character buffer is followed by guard bytes that must never change.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_utils.h"
#include "fuzz/expected_buffer.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr char kFill = '\xA5';
constexpr size_t kDefaultSize = 4096;  // the two-argument form's buffer
constexpr size_t kMaxLength = 80;

// Path-like text: mostly letters and separators, so that trailing and
// doubled '/' come up often.
template <typename CharT>
std::basic_string<CharT> ConsumePath(FuzzedDataProvider& input, size_t maxLength) {
  std::basic_string<CharT> path(input.ConsumeIntegralInRange<size_t>(0, maxLength), CharT());
  for (CharT& c : path) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        c = CharT('/');
        break;
      case 1:
        c = CharT(input.ConsumeIntegralInRange<int>(0, 0xFF));
        break;
      default:
        c = CharT('a' + input.ConsumeIntegralInRange(0, 25));
        break;
    }
  }
  return path;
}

// What the joined text must be: the separator is left out after an empty
// directory or one that ends with '/'.
template <typename CharT>
std::basic_string<CharT> Joined(const std::basic_string<CharT>& directory,
                                const std::basic_string<CharT>& name, bool separator) {
  return directory + (separator ? std::basic_string<CharT>(1, CharT('/'))
                                : std::basic_string<CharT>()) +
         name;
}

void CheckBufferForm(FuzzedDataProvider& input) {
  const bool defaultSize = input.ConsumeIntegralInRange(0, 7) == 0;
  const size_t size = defaultSize ? kDefaultSize : input.ConsumeIntegralInRange<size_t>(0, kMaxLength);
  const bool nullName = input.ConsumeIntegralInRange(0, 15) == 0;
  // The directory usually fits its buffer, as the contract asks; now and
  // then it fills the buffer without a terminator, which must empty it.
  const bool terminated = input.ConsumeIntegralInRange(0, 7) != 0;
  std::string directory = ConsumePath<char>(input, size);
  const std::string name = ConsumePath<char>(input, kMaxLength);

  GuardedBuffer<char> buffer(size, kFill);
  std::copy(directory.begin(), directory.end(), buffer.Data());
  if (terminated && directory.size() < size) {
    buffer.Data()[directory.size()] = '\0';
  }
  // The directory as the function sees it: up to its terminator.
  directory = std::string(buffer.Data(), strnlen(buffer.Data(), size));
  const bool hasTerminator = directory.size() < size;

  ExpectedBuffer<char> expected(buffer);
  int expectedResult = 0;
  if (size == 0 || nullName) {
    // Returns 0 and leaves the buffer as it was.
  } else if (!hasTerminator) {
    expected.Set(0, '\0');
    expected.Free(1, size);
  } else {
    const std::string text = name.c_str();
    const bool separator = !directory.empty() && directory.back() != '/';
    const std::string joined = Joined(directory, text, separator);
    if (joined.size() + 1 <= size) {
      expectedResult = 1;
      for (size_t i = 0; i < joined.size(); ++i) {
        expected.Set(i, joined[i]);
      }
      expected.Set(joined.size(), '\0');
    } else {
      expected.Set(0, '\0');
      expected.Free(1, size);
    }
  }
  const char* const namePointer = nullName ? nullptr : name.c_str();
  const int result = defaultSize ? AppendPath(buffer.Data(), namePointer)
                                 : AppendPath(buffer.Data(), size, namePointer);
  FUZZ_CHECK(result == expectedResult);
  expected.Check(buffer);
}

template <typename CharT>
void CheckStringForm(FuzzedDataProvider& input) {
  const size_t maxLength = input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, 2 * kMaxLength)
                                               : input.ConsumeIntegral<size_t>();
  std::basic_string<CharT> directory = ConsumePath<CharT>(input, kMaxLength);
  // Names of string form may hold NUL characters: they count like any other.
  const std::basic_string<CharT> name = ConsumePath<CharT>(input, kMaxLength);

  const bool separator = !directory.empty() && directory.back() != CharT('/');
  const std::basic_string<CharT> joined = Joined(directory, name, separator);
  const bool fits = joined.size() < maxLength;

  const int result = AppendPath(directory, maxLength, name);
  FUZZ_CHECK(result == (fits ? 1 : 0));
  FUZZ_CHECK(directory == (fits ? joined : std::basic_string<CharT>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      CheckBufferForm(input);
      break;
    case 1:
      CheckStringForm<char>(input);
      break;
    default:
      CheckStringForm<wchar_t>(input);
      break;
  }
  return 0;
}
