// Drives the bounded copy, append and format functions of
// common/safe_string.h with random sizes, counts, sources and destination
// contents, and checks each call against the header's contract: on success
// the exact text and nothing written beyond it; on overflow
// std::overflow_error("Buffer is too small"), errno ERANGE and a destination
// emptied (copy and format functions) or unchanged (append functions,
// SafeMemCopy). Guard elements after the destination must never change.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/safe_string.h"
#include "fuzz/expected_buffer.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr char kFill = '\xA5';
constexpr wchar_t kWideFill = 0x5A5A;
constexpr size_t kMaxSize = 64;
constexpr size_t kMaxSourceLength = 96;
// Widths and precisions stay small: a huge width only costs time.
constexpr int kMaxWidth = 200;

// What a call did: its result, or the overflow exception and errno.
struct Outcome {
  bool threw = false;
  int result = 0;
  int error = 0;
};

template <typename Call>
Outcome Run(Call call) {
  errno = 0;
  try {
    const int result = call();
    return {false, result, errno};
  } catch (const std::overflow_error& e) {
    FUZZ_CHECK(std::strcmp(e.what(), "Buffer is too small") == 0);
    return {true, 0, errno};
  }
}

// What the contract says a call must do to a destination of size elements.
template <typename CharT>
struct Expectation {
  explicit Expectation(const GuardedBuffer<CharT>& before) : buffer(before) {}

  void Succeeds(int value) { result = value; }
  // The overflow path of the copy and format functions: the first element
  // becomes 0 (a size of 0 has none and nothing is written). The copy
  // functions write nothing else; a formatter may leave text after it.
  void ThrowsEmptied(size_t size, bool textMayRemain) {
    throws = true;
    if (size > 0) {
      buffer.Set(0, CharT());
      if (textMayRemain) {
        buffer.Free(1, size);
      }
    }
  }
  // The overflow path of the append functions and SafeMemCopy.
  void ThrowsUnchanged() { throws = true; }
  // Text written from index at, then its terminator.
  void Writes(size_t at, const std::basic_string<CharT>& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      buffer.Set(at + i, text[i]);
    }
    buffer.Set(at + text.size(), CharT());
  }

  void Check(const Outcome& outcome, const GuardedBuffer<CharT>& actual) const {
    FUZZ_CHECK(outcome.threw == throws);
    if (throws) {
      FUZZ_CHECK(outcome.error == ERANGE);
    } else {
      FUZZ_CHECK(outcome.result == result);
    }
    buffer.Check(actual);
  }

  bool throws = false;
  int result = 0;
  ExpectedBuffer<CharT> buffer;
};

// A count: SAFE_TRUNCATE, a small value near the sizes, or any value.
size_t ConsumeCount(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return SAFE_TRUNCATE;
    case 1:
      return input.ConsumeIntegralInRange<size_t>(0, kMaxSize + 16);
    default:
      return input.ConsumeIntegral<size_t>();
  }
}

std::wstring ConsumeWide(FuzzedDataProvider& input) {
  std::wstring text(input.ConsumeIntegralInRange<size_t>(0, kMaxSourceLength), L'\0');
  for (wchar_t& c : text) {
    c = input.ConsumeIntegralInRange<wchar_t>(0, 0x10FFFF);
  }
  return text;
}

// The text a terminated source offers: up to its first NUL.
template <typename CharT>
std::basic_string<CharT> UpToTerminator(const std::basic_string<CharT>& text) {
  return std::basic_string<CharT>(text.c_str());
}

// A narrow destination holding random text, terminated or not; the rest,
// guard included, holds the fill value.
GuardedBuffer<char> ConsumeDestination(FuzzedDataProvider& input, size_t size) {
  GuardedBuffer<char> dest(size, kFill);
  const std::string initial = input.ConsumeRandomLengthString(size);
  std::copy(initial.begin(), initial.end(), dest.Data());
  if (input.ConsumeBool() && initial.size() < size) {
    dest.Data()[initial.size()] = '\0';
  }
  return dest;
}

void CheckCopy(FuzzedDataProvider& input, size_t size, GuardedBuffer<char>& dest) {
  const std::string source = input.ConsumeRandomLengthString(kMaxSourceLength);
  const std::string text = UpToTerminator(source);
  Expectation<char> expected(dest);
  if (text.size() + 1 > size) {
    expected.ThrowsEmptied(size, false);
  } else {
    // The text, then zeros up to and including the last element.
    expected.Writes(0, text + std::string(size - 1 - text.size(), '\0'));
  }
  expected.Check(Run([&] { return SafeCopy(dest.Data(), size, source.c_str()); }), dest);
}

void CheckCopyCount(FuzzedDataProvider& input, size_t size, GuardedBuffer<char>& dest) {
  const size_t count = ConsumeCount(input);
  const std::string source = input.ConsumeRandomLengthString(kMaxSourceLength);
  const std::string text = UpToTerminator(source);
  Expectation<char> expected(dest);
  if (size == 0) {
    expected.ThrowsEmptied(size, false);
  } else if (count == SAFE_TRUNCATE) {
    // The first size - 1 characters, zero-filled to the end of the buffer.
    std::string stored = text.substr(0, size - 1);
    stored.resize(size - 1, '\0');
    expected.Writes(0, stored);
  } else if (std::min(count, text.size()) + 1 > size) {
    expected.ThrowsEmptied(size, false);
  } else {
    expected.Writes(0, text.substr(0, count));
  }
  expected.Check(
      Run([&] { return SafeCopyCount(dest.Data(), size, source.c_str(), count); }), dest);
}

void CheckAppend(FuzzedDataProvider& input, size_t size, GuardedBuffer<char>& dest, bool counted) {
  const size_t count = counted ? ConsumeCount(input) : SAFE_TRUNCATE;
  const std::string source = input.ConsumeRandomLengthString(kMaxSourceLength);
  const std::string text = UpToTerminator(source);
  Expectation<char> expected(dest);
  // A destination with no terminator inside size counts as full.
  const size_t offset = size == 0 ? 0 : strnlen(dest.Data(), size);
  if (size == 0 || offset == size) {
    expected.ThrowsUnchanged();
  } else if (counted && count == SAFE_TRUNCATE) {
    expected.Writes(offset, text.substr(0, size - offset - 1));
  } else {
    const size_t length = counted ? std::min(count, text.size()) : text.size();
    if (length + 1 > size - offset) {
      expected.ThrowsUnchanged();
    } else {
      expected.Writes(offset, text.substr(0, length));
    }
  }
  const Outcome outcome = Run([&] {
    return counted ? SafeAppendCount(dest.Data(), size, source.c_str(), count)
                   : SafeAppend(dest.Data(), size, source.c_str());
  });
  expected.Check(outcome, dest);
}

void CheckMemCopy(FuzzedDataProvider& input, size_t size, GuardedBuffer<char>& dest) {
  // Either a count near the size, which the source covers, or any count.
  const size_t count = input.ConsumeBool()
                           ? input.ConsumeIntegralInRange<size_t>(0, size + kGuardElements)
                           : input.ConsumeIntegral<size_t>();
  std::vector<char> source = input.ConsumeBytes<char>(size + kGuardElements);
  source.resize(size + kGuardElements, 'm');
  Expectation<char> expected(dest);
  if (count > size) {
    expected.ThrowsUnchanged();
  } else {
    for (size_t i = 0; i < count; ++i) {
      expected.buffer.Set(i, source[i]);
    }
  }
  expected.Check(Run([&] { return SafeMemCopy(dest.Data(), size, source.data(), count); }), dest);
}

void CheckCopyWide(FuzzedDataProvider& input, size_t size, bool counted) {
  const size_t count = counted ? ConsumeCount(input) : SAFE_TRUNCATE;
  const std::wstring source = ConsumeWide(input);
  const std::wstring text = UpToTerminator(source);
  GuardedBuffer<wchar_t> dest(size, kWideFill);
  Expectation<wchar_t> expected(dest);
  if (size == 0) {
    expected.ThrowsEmptied(size, false);
  } else {
    const size_t length = counted && count != SAFE_TRUNCATE ? std::min(count, text.size())
                          : counted                         ? size - 1
                                                            : text.size();
    if (length + 1 > size) {
      expected.ThrowsEmptied(size, false);
    } else {
      // Both forms copy size - 1 elements, zero-padded, zero the last
      // element and terminate at the length.
      std::wstring stored = text.substr(0, size - 1);
      stored.resize(size - 1, L'\0');
      for (size_t i = 0; i < stored.size(); ++i) {
        expected.buffer.Set(i, stored[i]);
      }
      expected.buffer.Set(size - 1, L'\0');
      expected.buffer.Set(length, L'\0');
    }
  }
  const Outcome outcome = Run([&] {
    return counted ? SafeCopyWideCount(dest.Data(), size, source.c_str(), count)
                   : SafeCopyWide(dest.Data(), size, source.c_str());
  });
  expected.Check(outcome, dest);
}

// The arguments a narrow format may take; Apply calls format with one of a
// few fixed formats, so the arguments always match their conversions.
struct NarrowArguments {
  std::string text;
  int number;
  int width;

  template <typename Format>
  auto Apply(int which, Format format) const {
    switch (which) {
      case 0:
        return format("%s", text.c_str());
      case 1:
        return format("%s|%s", text.c_str(), text.c_str());
      case 2:
        return format("%d", number);
      case 3:
        return format("%*d", width, number);
      default:
        return format("%.*s", width, text.c_str());
    }
  }
};

// The whole text a narrow format produces, or nothing when it fails.
std::optional<std::string> FormatInFull(const NarrowArguments& arguments, int which) {
  return arguments.Apply(which, [](const char* format, auto... values) {
    const int length = snprintf(nullptr, 0, format, values...);
    if (length < 0) {
      return std::optional<std::string>();
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return std::optional<std::string>(text);
  });
}

void CheckFormat(FuzzedDataProvider& input, size_t size, GuardedBuffer<char>& dest, bool counted) {
  const size_t count = counted ? ConsumeCount(input) : SAFE_TRUNCATE;
  const int which = input.ConsumeIntegralInRange(0, 4);
  const NarrowArguments arguments{input.ConsumeRandomLengthString(kMaxSourceLength),
                                  input.ConsumeIntegral<int>(),
                                  input.ConsumeIntegralInRange(-kMaxWidth, kMaxWidth)};
  const std::optional<std::string> full = FormatInFull(arguments, which);
  FUZZ_CHECK(full.has_value());  // these formats cannot fail
  Expectation<char> expected(dest);
  if (size == 0) {
    expected.ThrowsEmptied(size, false);
  } else if (!counted) {
    if (full->size() + 1 > size) {
      expected.ThrowsEmptied(size, true);
    } else {
      expected.Succeeds(static_cast<int>(full->size()));
      expected.Writes(0, *full);
    }
  } else {
    const bool truncate = count == SAFE_TRUNCATE;
    const bool countLimits = !truncate && count + 1 < size;
    const size_t bound = countLimits ? count + 1 : size;
    if (full->size() < bound) {
      expected.Succeeds(static_cast<int>(full->size()));
      expected.Writes(0, *full);
    } else if (truncate || countLimits) {
      expected.Succeeds(static_cast<int>(bound - 1));
      expected.Writes(0, full->substr(0, bound - 1));
    } else {
      expected.ThrowsEmptied(size, true);
    }
  }
  const Outcome outcome = Run([&] {
    return arguments.Apply(which, [&](const char* format, auto... values) {
      return counted ? SafeFormatCount(dest.Data(), size, count, format, values...)
                     : SafeFormat(dest.Data(), size, format, values...);
    });
  });
  expected.Check(outcome, dest);
}

// The wide formats; "%s" converts narrow text, which fails on bytes that
// the C locale does not know: a formatting error, reported as overflow.
struct WideArguments {
  std::wstring text;
  std::string narrow;
  int number;
  int width;

  template <typename Format>
  auto Apply(int which, Format format) const {
    switch (which) {
      case 0:
        return format(L"%ls", text.c_str());
      case 1:
        return format(L"%ls|%ls", text.c_str(), text.c_str());
      case 2:
        return format(L"%*d", width, number);
      case 3:
        return format(L"%.*ls", width, text.c_str());
      default:
        return format(L"%s", narrow.c_str());
    }
  }
};

std::optional<std::wstring> FormatWideInFull(const WideArguments& arguments, int which) {
  return arguments.Apply(which, [](const wchar_t* format, auto... values) {
    // Large enough for every format above, so only an error fails.
    std::vector<wchar_t> text(4 * kMaxSourceLength + 2 * kMaxWidth + 64);
    const int length = swprintf(text.data(), text.size(), format, values...);
    return length < 0 ? std::optional<std::wstring>()
                      : std::optional<std::wstring>(std::wstring(text.data(), length));
  });
}

void CheckFormatWide(FuzzedDataProvider& input, size_t size) {
  const int which = input.ConsumeIntegralInRange(0, 4);
  const WideArguments arguments{ConsumeWide(input),
                                input.ConsumeRandomLengthString(kMaxSourceLength),
                                input.ConsumeIntegral<int>(),
                                input.ConsumeIntegralInRange(-kMaxWidth, kMaxWidth)};
  const std::optional<std::wstring> full = FormatWideInFull(arguments, which);
  GuardedBuffer<wchar_t> dest(size, kWideFill);
  Expectation<wchar_t> expected(dest);
  if (size == 0) {
    expected.ThrowsEmptied(size, false);
  } else if (!full || full->size() + 1 > size) {
    expected.ThrowsEmptied(size, true);
  } else {
    expected.Succeeds(static_cast<int>(full->size()));
    expected.Writes(0, *full);
  }
  const Outcome outcome = Run([&] {
    return arguments.Apply(which, [&](const wchar_t* format, auto... values) {
      return SafeFormatWide(dest.Data(), size, format, values...);
    });
  });
  expected.Check(outcome, dest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int function = input.ConsumeIntegralInRange(0, 10);
  const size_t destSize = input.ConsumeIntegralInRange<size_t>(0, kMaxSize);
  GuardedBuffer<char> dest = ConsumeDestination(input, destSize);
  switch (function) {
    case 0:
      CheckCopy(input, destSize, dest);
      break;
    case 1:
      CheckCopyCount(input, destSize, dest);
      break;
    case 2:
      CheckAppend(input, destSize, dest, false);
      break;
    case 3:
      CheckAppend(input, destSize, dest, true);
      break;
    case 4:
      CheckMemCopy(input, destSize, dest);
      break;
    case 5:
      CheckCopyWide(input, destSize, false);
      break;
    case 6:
      CheckCopyWide(input, destSize, true);
      break;
    case 7:
      CheckFormat(input, destSize, dest, false);
      break;
    case 8:
      CheckFormat(input, destSize, dest, true);
      break;
    default:
      CheckFormatWide(input, destSize);
      break;
  }
  return 0;
}
