// The library's write path against its floor and its neighbours: a bare
// write of a ready line, fprintf + fflush, and a popular logging library's
// file sink flushing every record, all writing the same kind of line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "log/CCLog.h"
#include "tests/support/levels.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kLine =
    "2026/12/16 16:35:48 +0000 [04211] [ WARN] [main.cpp                 ( 42)]\tdisk low\n";

// log.ini of the benchmarks that write to a log file, and of those that
// print on standard output only.
const test_support::IniKeys kFileKeys = {
    {"LogEnable", "1"}, {"LogFileSize", "4096"}, {"LogFilePath", "cclog.log"}};
const test_support::IniKeys kStdoutKeys = {
    {"LogEnable", "1"}, {"LogEnableStdOutput", "1"}, {"LogFilePath", "cclog.log"}};

// Standard output on /dev/null for the life of the object.
class StdoutOnDevNull {
public:
  StdoutOnDevNull() {
    fflush(stdout);
    dup2(m_devNull, STDOUT_FILENO);
  }
  ~StdoutOnDevNull() {
    fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_devNull);
    close(m_saved);
  }
  StdoutOnDevNull(const StdoutOnDevNull&) = delete;
  StdoutOnDevNull& operator=(const StdoutOnDevNull&) = delete;

private:
  int m_saved = dup(STDOUT_FILENO);
  int m_devNull = open("/dev/null", O_WRONLY);
};

// A scratch directory holding log.ini, entered for the life of the object.
struct Scratch {
  explicit Scratch(const test_support::IniKeys& keys = {}) { dir.WriteLogIni(keys); }
  std::string Path(const char* name) const { return dir / name; }

  test_support::TempDir dir;
  test_support::ScopedChdir inside{dir.Path()};
};

void BareWrite(benchmark::State& state) {
  const Scratch scratch;
  const int fd = open(scratch.Path("bare.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  const size_t length = std::char_traits<char>::length(kLine);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(fd, kLine, length));
  }
  close(fd);
}
BENCHMARK(BareWrite);

void FprintfFflush(benchmark::State& state) {
  const Scratch scratch;
  FILE* file = fopen(scratch.Path("stdio.log").c_str(), "a");
  for (auto _ : state) {
    fprintf(file, "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n", "2026/12/16 16:35:48 +0000", 4211,
            "WARN", "main.cpp", 42, "disk low");
    fflush(file);
  }
  fclose(file);
}
BENCHMARK(FprintfFflush);

void SpdlogFileSinkFlushEveryRecord(benchmark::State& state) {
  const Scratch scratch;
  auto logger = spdlog::basic_logger_mt("bench", scratch.Path("spdlog.log"));
  logger->set_pattern("%Y/%m/%d %H:%M:%S %z [%P] [%l] [%s(%#)]\t%v");
  logger->flush_on(spdlog::level::trace);
  for (auto _ : state) {
    logger->log(spdlog::source_loc{"main.cpp", 42, "main"}, spdlog::level::warn, "disk low");
  }
  spdlog::drop("bench");
}
BENCHMARK(SpdlogFileSinkFlushEveryRecord);

void LogToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, test_support::kWarn, "src/main.cpp", 42, "%s", "disk low");
  }
}
BENCHMARK(LogToFile);

void LogWideToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, test_support::kWarn, L"src/main.cpp", 42, L"%ls", L"disk low");
  }
}
BENCHMARK(LogWideToFile);

// A format with conversions goes through the formatter on both entries.
void LogFormattedToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, 2, "src/main.cpp", 42, "disk %s: %d %% free", "/srv", 5);
  }
}
BENCHMARK(LogFormattedToFile);

void LogWideFormattedToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, 2, L"src/main.cpp", 42, L"disk %ls: %d %% free", L"/srv", 5);
  }
}
BENCHMARK(LogWideFormattedToFile);

// Non-ASCII text needs an encoding that can carry it: the wide entry
// converts with the environment's locale, and would drop the record in "C".
constexpr const char* kNonAsciiText = "Plattenplatz knapp: noch 5 % frei, Größe prüfen";
constexpr const wchar_t* kWideNonAsciiText = L"Plattenplatz knapp: noch 5 % frei, Größe prüfen";

void LogNonAsciiToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  setenv("LC_ALL", "C.UTF-8", 1);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, 2, "src/main.cpp", 42, "%s", kNonAsciiText);
  }
  unsetenv("LC_ALL");
}
BENCHMARK(LogNonAsciiToFile);

void LogWideNonAsciiToFile(benchmark::State& state) {
  const Scratch scratch(kFileKeys);
  setenv("LC_ALL", "C.UTF-8", 1);
  CCLog log(true);
  for (auto _ : state) {
    log.WriteLog(DBGLOG_ONLY, 2, L"src/main.cpp", 42, L"%ls", kWideNonAsciiText);
  }
  unsetenv("LC_ALL");
}
BENCHMARK(LogWideNonAsciiToFile);

void LogToStandardOutputOnDevNull(benchmark::State& state) {
  const Scratch scratch(kStdoutKeys);
  CCLog log(true);
  const StdoutOnDevNull quiet;
  for (auto _ : state) {
    log.WriteLog(-1, test_support::kWarn, "src/main.cpp", 42, "%s", "disk low");
  }
}
BENCHMARK(LogToStandardOutputOnDevNull);

// The wide entry's own cost, without a file write to hide it.
void LogWideToStandardOutputOnDevNull(benchmark::State& state) {
  const Scratch scratch(kStdoutKeys);
  CCLog log(true);
  const StdoutOnDevNull quiet;
  for (auto _ : state) {
    log.WriteLog(-1, test_support::kWarn, L"src/main.cpp", 42, L"%ls", L"disk low");
  }
}
BENCHMARK(LogWideToStandardOutputOnDevNull);

}  // namespace

BENCHMARK_MAIN();
