// A comparison of a function against an independent reference (iconv,
// tzdata through the C library, snprintf) over generated inputs. The run is
// seeded, bounded in time and keeps the first mismatch:
//   LOGTOOL_REFERENCE_SEED     the seed (decimal); drawn afresh when unset
//   LOGTOOL_REFERENCE_SECONDS  the time for generated inputs (default 2);
//                              inputs that must always run are not counted
// The seed is printed when the run starts, so a failure can be run again.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace test_support {

class ReferenceRun {
public:
  // Prints "name: seed N" on standard output.
  explicit ReferenceRun(const char* name);

  // The generator, seeded with Seed().
  std::mt19937_64& Random() { return m_random; }
  uint64_t Seed() const { return m_seed; }
  // A number in [low, high], from Random().
  int64_t Between(int64_t low, int64_t high);

  // Whether time is left for another generated input.
  bool TimeLeft() const { return std::chrono::steady_clock::now() < m_deadline; }

  // Counts one compared input; a mismatch keeps its description when it is
  // the first. Returns same.
  bool Check(bool same, const std::string& describe);
  // The same, building the description only for a mismatch.
  template <typename Describe>
  bool CheckLazy(bool same, Describe describe) {
    return Check(same, same ? std::string() : describe());
  }

  uint64_t Compared() const { return m_compared; }
  uint64_t Mismatches() const { return m_mismatches; }
  // "seed N, C inputs compared, M mismatches; first: ..." for a failure
  // message.
  std::string Summary() const;

private:
  const std::string m_name;
  uint64_t m_seed;
  std::mt19937_64 m_random;
  std::chrono::steady_clock::time_point m_deadline;
  uint64_t m_compared = 0;
  uint64_t m_mismatches = 0;
  std::string m_first;
};

// Bytes as C string text: printable ASCII as is, the rest as \xHH.
std::string Escaped(const std::string& bytes);
// Wide characters as {0x61, 0x110000, ...}.
std::string Escaped(const std::wstring& text);

}  // namespace test_support
