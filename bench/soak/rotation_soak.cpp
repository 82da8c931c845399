// Soak: one logger writes a million records (or the count given as the
// first argument) while its file rotates at every megabyte. Rotated files
// are checked and deleted as they appear, so the disk holds a few
// megabytes at a time. Prints throughput, rotations, resident memory at
// intervals, and the records lost, duplicated or torn; exits 1 when any
// record is not found exactly once and whole.
#include <sys/stat.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/levels.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kLogFile = "soak.log";
constexpr int kKeptFiles = 8;  // rotations between two checks never push one out
constexpr uint64_t kCheckEvery = 1000;  // records between looks for rotated files
constexpr uint64_t kReportEvery = 100000;

// A census text of 16 to 79 characters, so lines vary in length.
std::string RecordText(uint64_t seq) {
  return test_support::CensusText(0, seq, 16 + seq * 2654435761u % 64);
}

// Checks the rotated files, oldest first, and deletes them. Returns how
// many there were.
int CollectRotated(test_support::RecordCensus& census) {
  int collected = 0;
  for (int n = kKeptFiles; n >= 1; --n) {
    char name[ROTATED_NAME_SIZE];
    FormatRotatedName(kLogFile, n, name, sizeof name);
    struct stat info;
    if (stat(name, &info) != 0) {
      continue;
    }
    census.Add(test_support::ReadFile(name));
    std::remove(name);
    ++collected;
  }
  return collected;
}

// VmRSS and VmHWM of this process in KiB, from /proc/self/status.
std::pair<long, long> ResidentKiB() {
  std::ifstream status("/proc/self/status");
  long rss = -1;
  long hwm = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      rss = std::atol(line.c_str() + 6);
    } else if (line.rfind("VmHWM:", 0) == 0) {
      hwm = std::atol(line.c_str() + 6);
    }
  }
  return {rss, hwm};
}

}  // namespace

int main(int argc, char* argv[]) {
  const uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  try {
    const test_support::TempDir dir;
    const test_support::ScopedChdir inside(dir.Path());
    dir.WriteLogIni({{"LogEnable", "1"},
                     {"LogFileSize", "1"},
                     {"LogFileRotateNum", std::to_string(kKeptFiles)},
                     {"LogFilePath", kLogFile}});

    CCLog log(true);
    if (!log.IsLogFileOpen()) {
      std::fprintf(stderr, "rotation_soak: the log file did not open\n");
      return 2;
    }
    // Made before the first figure: the census holds a byte per record.
    test_support::RecordCensus census({records});
    int rotations = 0;
    const auto [startRss, startHwm] = ResidentKiB();
    std::printf("%10s %10s %10s %10s\n", "records", "rotations", "VmRSS KiB", "VmHWM KiB");
    std::printf("%10d %10d %10ld %10ld\n", 0, 0, startRss, startHwm);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t seq = 0; seq < records; ++seq) {
      log.WriteLog(DBGLOG_ONLY, test_support::kInfo, "soak.cpp", 1, "%s", RecordText(seq).c_str());
      if ((seq + 1) % kCheckEvery == 0) {
        rotations += CollectRotated(census);
      }
      if ((seq + 1) % kReportEvery == 0) {
        const auto [rss, hwm] = ResidentKiB();
        std::printf("%10" PRIu64 " %10d %10ld %10ld\n", seq + 1, rotations, rss, hwm);
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rotations += CollectRotated(census);
    census.Add(test_support::ReadFile(kLogFile));

    const auto [endRss, endHwm] = ResidentKiB();
    std::printf("records %" PRIu64 ", rotations %d, %.2f s, %.0f records/s\n", records, rotations,
                seconds, static_cast<double>(records) / seconds);
    std::printf("VmRSS %ld KiB at start, %ld KiB at the end; VmHWM %ld KiB\n", startRss, endRss,
                endHwm);
    std::printf("lost %zu, duplicated %zu, torn %zu\n", census.Missing(), census.Duplicated(),
                census.Torn());
    return census.Missing() == 0 && census.Duplicated() == 0 && census.Torn() == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rotation_soak: %s\n", error.what());
    return 2;
  }
}
