// The check every fuzz target makes against a library contract. A failed
// check names the condition and aborts, so that libFuzzer reports the input
// as a crash and keeps it. The directory helpers of the logger targets are
// fuzz/logger_support.h.
#pragma once

#define FUZZ_CHECK(condition)                                     \
  ((condition) ? static_cast<void>(0)                             \
               : fuzz_check::Fail(#condition, __FILE__, __LINE__))

namespace fuzz_check {

[[noreturn]] void Fail(const char* condition, const char* file, int line);

}  // namespace fuzz_check
