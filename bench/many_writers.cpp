// Records per second, each flushed to the file at once, as the writers
// multiply: threads sharing one logger beside a popular logging library's
// thread-safe file sink flushing every record, bare writes and the floor
// of group commit, with how much a busy neighbour processor slows a
// record's system calls; processes each writing
// through its own logger beside processes appending a ready line with a
// bare write; and the same processes while the file rotates every
// megabyte. Then the peers: processes writing through the logger,
// log4cplus and spdlog, each rotating every megabyte, beside bare writes,
// with the records lost, duplicated and torn; and the same with writers
// killed at random. Medians of interleaved rounds, each checked against
// its target. The peers' writers are bench/peer_writers.h, the kills
// bench/killed_writers.h.
//
//   many_writers [RECORDS] [ROUNDS] [TABLES]
// writes RECORDS records per run (shared among the writers) in the current
// directory and removes what it wrote. TABLES names the tables to print
// (threads, processes, rotation, peers, kills); all by default.
//   many_writers calls THREADS RECORDS
// runs the logger's threads table once, with THREADS threads writing
// RECORDS records in all, and prints nothing: scripts/bench.sh counts its
// system calls.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "bench/killed_writers.h"
#include "bench/peer_writers.h"
#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "log/spin_pause.h"
#include "tests/support/record_census.h"

namespace {

// The line every writer appends: the bare writers get it ready made, the
// others build it from these fields.
constexpr const char* kReadyLine =
    "2026/12/16 16:35:48 +0000 [04211] [ WARN] [main.cpp                 ( 42)]\tdisk low\n";
constexpr const char* kSourceFile = "src/main.cpp";
constexpr int kLineNo = 42;
constexpr const char* kText = "disk low";
// The same fields in the other library's pattern language; its time zone
// is "+00:00", one character longer than ours.
constexpr const char* kSpdlogPattern = "%Y/%m/%d %H:%M:%S %z [%P] [ WARN] [%-25s(%3#)]\t%v";

constexpr const char* kLogFile = "writers.log";
constexpr const char* kRotatingFile = "rotating.log";
constexpr const char* kBareFile = "bare.log";
constexpr const char* kFloorFile = "floor.log";
constexpr const char* kSpdlogFile = "spdlog.log";

double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void WriteIni(const char* logFile, int megabytes) {
  std::ofstream("log.ini") << "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=" << megabytes
                           << "\nLogFileRotateNum=5\nLogFilePath=" << logFile << "\n";
}

// Removes the log file and its rotated files.
void RemoveFileSet(const char* path) {
  for (int n = 0; n <= 6; ++n) {
    char name[ROTATED_NAME_SIZE];
    unlink(FormatRotatedName(path, n, name, sizeof name));
  }
}

// Writes back what earlier runs left in the page cache, so that its
// writeback does not stall the run about to start.
void Settle() {
  sync();
}

// Runs write(writer) on each of `threads` threads, released together;
// returns the seconds from the release until the last one is done.
double RunThreads(int threads, const std::function<void(int)>& write) {
  Settle();
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
      write(t);
    });
  }
  const double start = NowSeconds();
  go.store(true, std::memory_order_release);
  for (std::thread& thread : pool) {
    thread.join();
  }
  return NowSeconds() - start;
}

double LoggerThreads(int threads, long records) {
  WriteIni(kLogFile, 4096);
  RemoveFileSet(kLogFile);
  CCLog log(true);
  const double seconds = RunThreads(threads, [&](int) {
    for (long i = 0; i < records / threads; ++i) {
      log.WriteLog(DBGLOG_ONLY, 2, kSourceFile, kLineNo, "%s", kText);
    }
  });
  RemoveFileSet(kLogFile);
  return static_cast<double>(records / threads * threads) / seconds;
}

// spdlog's thread-safe file sink, or its rotating one with a limit that the
// run does not reach, as the logger's LogFileSize 4096 is not reached.
double SpdlogThreads(int threads, long records, bool rotating) {
  auto logger =
      rotating ? spdlog::rotating_logger_mt("writers", kSpdlogFile, size_t{4096} << 20, 5)
               : spdlog::basic_logger_mt("writers", kSpdlogFile, /*truncate=*/true);
  logger->set_pattern(kSpdlogPattern);
  logger->flush_on(spdlog::level::trace);
  const double seconds = RunThreads(threads, [&](int) {
    for (long i = 0; i < records / threads; ++i) {
      logger->log(spdlog::source_loc{kSourceFile, kLineNo, "main"}, spdlog::level::warn, kText);
    }
  });
  spdlog::drop("writers");
  logger.reset();
  RemoveFileSet(kSpdlogFile);
  return static_cast<double>(records / threads * threads) / seconds;
}

// The ready line appended with one bare write, no lock of our own.
double BareThreads(int threads, long records) {
  const int fd = open(kBareFile, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  const size_t length = std::strlen(kReadyLine);
  const double seconds = RunThreads(threads, [&](int) {
    for (long i = 0; i < records / threads; ++i) {
      if (write(fd, kReadyLine, length) != static_cast<ssize_t>(length)) {
        std::_Exit(1);
      }
    }
  });
  close(fd);
  unlink(kBareFile);
  return static_cast<double>(records / threads * threads) / seconds;
}

// Opens kFloorFile as the logger opens its file, for appending.
int OpenFloorFile() {
  const int fd = open(kFloorFile, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("many_writers: floor.log");
    std::exit(1);
  }
  return fd;
}

// Appends `count` iovecs of the ready line with a record's three calls:
// lseek for the size, one writev, lseek for where they landed.
void WriteRecordCalls(int fd, const iovec* lines, int count) {
  const ssize_t length = static_cast<ssize_t>(lines[0].iov_len) * count;
  if (lseek(fd, 0, SEEK_END) < 0 || writev(fd, lines, count) != length ||
      lseek(fd, 0, SEEK_CUR) < 0) {
    std::perror("many_writers: floor.log");
    std::_Exit(1);
  }
}

struct FloorRun {
  double recordsPerSecond = 0;
  double linesPerWrite = 0;
};

// Pauses a floor waiter spins before it yields its processor, about a
// microsecond on the 2-processor VM: with more threads than processors, a
// holder that lost its processor gets it back soon instead of after the
// spinners' time slices (16 threads there: 40 us a record spinning only, 5
// to 10 with the yield). With nothing else ready to run the yield returns
// at once.
constexpr int kSpinsBeforeYield = 64;

// The floor of group commit: what a logger that keeps three calls a batch
// can reach with ready lines and waiters that spin. Each thread posts its
// ready line in its own slot and spins, taking the lock whenever it is
// free; the holder writes every posted line at once and marks them
// written. No formatting, no sleeping waiter to wake, no checks of the
// file.
FloorRun FloorThreads(int threads, long records) {
  // A cache line each, so that a post does not disturb the other slots.
  struct alignas(64) Slot {
    std::atomic<bool> posted{false};
  };
  const int fd = OpenFloorFile();
  std::vector<Slot> slots(static_cast<size_t>(threads));
  const iovec line{const_cast<char*>(kReadyLine), std::strlen(kReadyLine)};
  std::vector<iovec> batch(static_cast<size_t>(threads), line);  // the lock holder's
  std::vector<Slot*> carried(static_cast<size_t>(threads));      // the lock holder's
  alignas(64) std::atomic<bool> locked{false};
  std::atomic<long> writes{0};
  // With the lock held: writes what is posted. The holder's own line may
  // already have been written by the previous holder, and nothing else be
  // posted.
  const auto writePosted = [&] {
    int count = 0;
    for (Slot& slot : slots) {
      if (slot.posted.load(std::memory_order_acquire)) {
        carried[static_cast<size_t>(count++)] = &slot;
      }
    }
    if (count == 0) {
      return;
    }
    WriteRecordCalls(fd, batch.data(), count);
    writes.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
      carried[static_cast<size_t>(i)]->posted.store(false, std::memory_order_release);
    }
  };
  const double seconds = RunThreads(threads, [&](int t) {
    Slot& mine = slots[static_cast<size_t>(t)];
    for (long i = 0; i < records / threads; ++i) {
      mine.posted.store(true, std::memory_order_release);
      int spins = 0;
      while (mine.posted.load(std::memory_order_acquire)) {
        if (!locked.load(std::memory_order_relaxed) &&
            !locked.exchange(true, std::memory_order_acquire)) {
          writePosted();
          locked.store(false, std::memory_order_release);
        } else if (++spins == kSpinsBeforeYield) {
          spins = 0;
          sched_yield();
        } else {
          SpinPause();
        }
      }
    }
  });
  close(fd);
  unlink(kFloorFile);
  const double written = static_cast<double>(records / threads * threads);
  return {written / seconds, written / static_cast<double>(writes.load())};
}

// Nanoseconds a record's three calls take from one thread, with the
// other processors idle and with a thread spinning on each.
struct NeighbourEffect {
  int others = 0;  // processors this process may run on, less one
  double idle = 0;
  double busy = 0;
};

// Times a record's three calls from one thread, medians of `rounds`
// interleaved runs: a spinning neighbour slows this processor's system
// calls where processors share a core or a hypervisor's attention.
NeighbourEffect MeasureNeighbours(int rounds) {
  constexpr long kRecords = 20000;  // a tenth of a second or so
  cpu_set_t allowed;
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : static_cast<int>(std::thread::hardware_concurrency());
  const int fd = OpenFloorFile();
  const iovec line{const_cast<char*>(kReadyLine), std::strlen(kReadyLine)};
  const auto timeRecords = [&] {
    Settle();
    const double start = NowSeconds();
    for (long i = 0; i < kRecords; ++i) {
      WriteRecordCalls(fd, &line, 1);
    }
    return (NowSeconds() - start) / kRecords * 1e9;
  };
  NeighbourEffect effect;
  effect.others = std::max(processors - 1, 0);
  std::vector<double> idle;
  std::vector<double> busy;
  for (int round = 0; round < rounds; ++round) {
    idle.push_back(timeRecords());
    std::atomic<int> spinning{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int s = 0; s < effect.others; ++s) {
      spinners.emplace_back([&] {
        spinning.fetch_add(1);
        while (!stop.load(std::memory_order_relaxed)) {
          SpinPause();
        }
      });
    }
    while (spinning.load() < effect.others) {
      std::this_thread::yield();
    }
    busy.push_back(timeRecords());
    stop.store(true);
    for (std::thread& spinner : spinners) {
      spinner.join();
    }
  }
  close(fd);
  unlink(kFloorFile);
  effect.idle = Median(idle);
  effect.busy = Median(busy);
  return effect;
}

// How one record went, as its writer tells it: whether it met a rotation,
// and how long of its time the writer spent waiting for a processor
// rather than running or waiting for the file.
struct RecordOutcome {
  bool metRotation = false;
  double waitedForProcessor = 0;  // seconds
};

// What one writer process saw of its own records; small enough for one
// atomic write to a pipe.
constexpr int kMaxRotationRecords = 400;
struct WriterReport {
  double worst = 0;  // seconds, the slowest record
  double p999 = 0;   // seconds, 99.9th percentile
  int rotationRecords = 0;
  // Seconds each record that met a rotation took, less the time its
  // writer waited for a processor.
  double rotationCost[kMaxRotationRecords] = {};
};
static_assert(sizeof(WriterReport) <= PIPE_BUF);

struct ProcessRun {
  double recordsPerSecond = 0;
  double seconds = 0;
  double worst = 0;       // seconds, the slowest record of any process
  double medianP999 = 0;  // median over the processes
  std::vector<double> rotationCosts;  // of every writer's records that met a rotation
};

// prepare(p) in a child process, which ends with status 1 when it throws.
template <typename Prepare>
auto Prepared(Prepare& prepare, int p) {
  try {
    return prepare(p);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "many_writers: %s\n", error.what());
    _exit(1);
  }
}

// Forks `processes` children that each prepare (prepare(p), p the child's
// number from 0, returns the state that the other two get), report ready,
// wait for the common start, then call writeOne(state) for their share of
// the records, timing each, and after each, untimed, look(state), which
// returns its RecordOutcome. Returns the throughput from the start until
// the last child is done, and what the children saw; exits when a child
// fails.
template <typename Prepare, typename WriteOne, typename Look>
ProcessRun RunProcesses(int processes, long records, Prepare prepare, WriteOne writeOne,
                        Look look) {
  int ready[2];
  int go[2];
  int results[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(results) != 0) {
    std::perror("many_writers: pipe");
    std::exit(1);
  }
  Settle();
  const long share = records / processes;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    if (child < 0) {
      std::perror("many_writers: fork");
      std::exit(1);
    }
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      close(results[0]);
      auto state = Prepared(prepare, p);
      std::vector<double> times(static_cast<size_t>(share));
      WriterReport report;
      char byte = 0;
      // Ready closed after the byte, so that a child that failed to
      // prepare ends the parent's wait instead of leaving it waiting.
      if (write(ready[1], &byte, 1) != 1 || close(ready[1]) != 0 || read(go[0], &byte, 1) != 0) {
        _exit(1);
      }
      for (long i = 0; i < share; ++i) {
        const double start = NowSeconds();
        writeOne(state);
        const double took = NowSeconds() - start;
        const RecordOutcome outcome = look(state);
        times[static_cast<size_t>(i)] = took;
        if (outcome.metRotation && report.rotationRecords < kMaxRotationRecords) {
          report.rotationCost[report.rotationRecords++] = took - outcome.waitedForProcessor;
        }
      }
      std::sort(times.begin(), times.end());
      report.worst = times.back();
      report.p999 = times[times.size() * 999 / 1000];
      _exit(write(results[1], &report, sizeof report) == sizeof report ? 0 : 1);
    }
    children.push_back(child);
  }
  close(ready[1]);
  close(go[0]);
  close(results[1]);
  for (int p = 0; p < processes; ++p) {
    char byte;
    if (read(ready[0], &byte, 1) != 1) {
      std::fprintf(stderr, "many_writers: a writer failed to start\n");
      std::exit(1);
    }
  }
  const double start = NowSeconds();
  close(go[1]);  // end of file: every child starts
  ProcessRun run;
  std::vector<double> p999s;
  for (int p = 0; p < processes; ++p) {
    WriterReport report;
    if (read(results[0], &report, sizeof report) != sizeof report) {
      std::fprintf(stderr, "many_writers: a writer failed\n");
      std::exit(1);
    }
    run.worst = std::max(run.worst, report.worst);
    p999s.push_back(report.p999);
    run.rotationCosts.insert(run.rotationCosts.end(), report.rotationCost,
                             report.rotationCost + report.rotationRecords);
  }
  run.seconds = NowSeconds() - start;
  for (const pid_t child : children) {
    waitpid(child, nullptr, 0);
  }
  close(ready[0]);
  close(results[0]);
  run.recordsPerSecond = static_cast<double>(share * processes) / run.seconds;
  run.medianP999 = Median(p999s);
  return run;
}

// Seconds this process has spent ready to run but waiting for a processor,
// from the scheduler's statistics (second field of /proc/self/schedstat),
// read through an open descriptor; 0 when they cannot be read.
double RunQueueSeconds(int schedstat) {
  char text[128];
  const ssize_t got = pread(schedstat, text, sizeof text - 1, 0);
  if (got <= 0) {
    return 0;
  }
  text[got] = '\0';
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  return std::sscanf(text, "%llu %llu", &running, &waiting) == 2
             ? static_cast<double>(waiting) / 1e9
             : 0;
}

// A writer process's own logger. A probing writer also notes the time it
// waited for a processor during each record (16 busy writers on a few
// processors spend most of their time waiting for one, whatever the file
// does) and, after it, which file the log file's path names, to find the
// records that met a rotation.
struct LoggerWriter {
  std::unique_ptr<CCLog> log;
  const char* probed = nullptr;  // the log file's path when probing
  int schedstat = -1;
  double waited = 0;  // seconds, during the last record
  ino_t live = 0;
};

// With probe, each writer also looks at the file and its scheduling after
// each record, which slows it down: probing runs give no throughput.
ProcessRun LoggerProcesses(int processes, long records, const char* logFile, int megabytes,
                           bool probe) {
  WriteIni(logFile, megabytes);
  RemoveFileSet(logFile);
  const ProcessRun run = RunProcesses(
      processes, records,
      [&](int) {
        return LoggerWriter{std::make_unique<CCLog>(true), probe ? logFile : nullptr,
                            probe ? open("/proc/self/schedstat", O_RDONLY | O_CLOEXEC) : -1, 0};
      },
      [](LoggerWriter& writer) {
        if (writer.probed == nullptr) {
          writer.log->WriteLog(DBGLOG_ONLY, 2, kSourceFile, kLineNo, "%s", kText);
          return;
        }
        const double queued = RunQueueSeconds(writer.schedstat);
        writer.log->WriteLog(DBGLOG_ONLY, 2, kSourceFile, kLineNo, "%s", kText);
        writer.waited = RunQueueSeconds(writer.schedstat) - queued;
      },
      // The look at the path stays out of the timing: while a rotating
      // writer creates the new file, a lookup of its name waits for it.
      [](LoggerWriter& writer) {
        RecordOutcome outcome;
        struct stat info;
        if (writer.probed != nullptr && stat(writer.probed, &info) == 0) {
          outcome.metRotation = writer.live != 0 && info.st_ino != writer.live;
          outcome.waitedForProcessor = writer.waited;
          writer.live = info.st_ino;
        }
        return outcome;
      });
  RemoveFileSet(logFile);
  return run;
}

ProcessRun BareProcesses(int processes, long records) {
  close(open(kBareFile, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  const size_t length = std::strlen(kReadyLine);
  const ProcessRun run = RunProcesses(
      processes, records, [](int) { return open(kBareFile, O_WRONLY | O_APPEND); },
      [length](int fd) {
        if (write(fd, kReadyLine, length) != static_cast<ssize_t>(length)) {
          _exit(1);
        }
      },
      [](int) { return RecordOutcome{}; });
  unlink(kBareFile);
  return run;
}

const char* Verdict(bool met) {
  return met ? "met" : "SHORT";
}

// Nanoseconds a record costs at recordsPerSecond.
double Nanoseconds(double recordsPerSecond) {
  return 1e9 / recordsPerSecond;
}

void ThreadsTable(long records, int rounds) {
  std::printf("threads sharing one logger: ns a record (the run's wall time over its records), "
              "median of %d rounds; spdlog: its thread-safe basic and rotating file sinks; "
              "floor: ready lines, the waiters spinning, one lseek, writev, lseek a batch\n",
              rounds);
  std::printf("%8s %10s %12s %15s %11s %8s %14s\n", "threads", "logger", "spdlog_basic",
              "spdlog_rotating", "bare write", "floor", "x spdlog_basic");
  std::vector<double> logger(17);
  std::vector<double> basic(17);
  std::vector<double> bare(17);
  std::vector<double> floor(17);
  std::vector<double> floorLines(17);
  for (const int threads : {1, 4, 16}) {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> rotating;
    std::vector<double> bareRates;
    std::vector<double> floorRates;
    std::vector<double> lines;
    for (int round = 0; round < rounds; ++round) {
      ours.push_back(LoggerThreads(threads, records));
      theirs.push_back(SpdlogThreads(threads, records, false));
      rotating.push_back(SpdlogThreads(threads, records, true));
      bareRates.push_back(BareThreads(threads, records));
      const FloorRun run = FloorThreads(threads, records);
      floorRates.push_back(run.recordsPerSecond);
      lines.push_back(run.linesPerWrite);
    }
    logger[threads] = Nanoseconds(Median(ours));
    basic[threads] = Nanoseconds(Median(theirs));
    bare[threads] = Nanoseconds(Median(bareRates));
    floor[threads] = Nanoseconds(Median(floorRates));
    floorLines[threads] = Median(lines);
    std::printf("%8d %10.0f %12.0f %15.0f %11.0f %8.0f %14.2f\n", threads, logger[threads],
                basic[threads], Nanoseconds(Median(rotating)), bare[threads], floor[threads],
                logger[threads] / basic[threads]);
  }
  const auto goal = [](const char* what, double ratio, double limit) {
    std::printf("%-44s %5.2f (target <= %.2f) %s\n", what, ratio, limit,
                ratio <= limit ? "met" : "MISSED");
  };
  goal("4 threads / spdlog_basic with 4 threads", logger[4] / basic[4], 0.5);
  goal("4 threads / 1 thread", logger[4] / logger[1], 0.6);
  goal("1 thread / a bare write from 1 thread", logger[1] / bare[1], 2.9);
  // Where the floor misses a goal by far, so will a logger that formats
  // its lines and keeps three calls a batch, on this machine.
  std::printf("%-44s %5.2f (the logger's target <= 0.50)\n",
              "floor 4 threads / spdlog_basic 4 threads", floor[4] / basic[4]);
  std::printf("%-44s %5.2f (the logger's target <= 0.60)\n", "floor 4 threads / floor 1 thread",
              floor[4] / floor[1]);
  std::printf("floor lines a write: %.2f at 4 threads, %.2f at 16\n", floorLines[4],
              floorLines[16]);
  const NeighbourEffect neighbours = MeasureNeighbours(rounds);
  std::printf("a record's lseek, write, lseek from one thread: %.0f ns with the %d other "
              "processor%s idle, %.0f ns with a thread spinning on each: %.2f x\n",
              neighbours.idle, neighbours.others, neighbours.others == 1 ? "" : "s",
              neighbours.busy, neighbours.busy / neighbours.idle);
}

void ProcessesTable(long records, int rounds) {
  std::printf("processes appending to one file: records/s, median of %d rounds; target: at "
              "least 0.5 x bare writes\n", rounds);
  std::printf("%8s %12s %12s %8s %8s\n", "procs", "logger", "bare write", "ratio", "target");
  for (const int processes : {1, 4, 16}) {
    std::vector<double> ours;
    std::vector<double> bare;
    for (int round = 0; round < rounds; ++round) {
      ours.push_back(LoggerProcesses(processes, records, kLogFile, 4096, false).recordsPerSecond);
      bare.push_back(BareProcesses(processes, records).recordsPerSecond);
    }
    const double ratio = Median(ours) / Median(bare);
    std::printf("%8d %12.0f %12.0f %8.2f %8s\n", processes, Median(ours), Median(bare), ratio,
                Verdict(ratio >= 0.5));
  }
}

// Counts the rotations of the file rotating.log under way in the current
// directory: each moves the live file to _1, one IN_MOVED_FROM of its name.
class RotationCounter {
public:
  RotationCounter() : m_watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_watch < 0 || inotify_add_watch(m_watch, ".", IN_MOVED_FROM) < 0) {
      std::perror("many_writers: inotify");
      std::exit(1);
    }
  }
  ~RotationCounter() { close(m_watch); }
  RotationCounter(const RotationCounter&) = delete;
  RotationCounter& operator=(const RotationCounter&) = delete;

  // The rotations since the last call.
  int Take() {
    int rotations = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t got; (got = read(m_watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        rotations += event->len > 0 && std::strcmp(event->name, kRotatingFile) == 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return rotations;
  }

private:
  int m_watch;
};

void RotationTable(long records, int rounds) {
  constexpr int kProcesses = 16;
  std::printf("%d processes, the file rotating every megabyte, median of %d rounds; target: a "
              "rotation costs no more than a few ms of anyone's time\n", kProcesses, rounds);
  std::vector<double> steadyRates;
  std::vector<double> rotatingRates;
  std::vector<double> rotationRates;
  std::vector<double> addedPerRotation;
  std::vector<double> costs;
  std::vector<double> steadyP999;
  RotationCounter counter;
  for (int round = 0; round < rounds; ++round) {
    const ProcessRun steady = LoggerProcesses(kProcesses, records, kLogFile, 4096, false);
    counter.Take();
    const ProcessRun rotating = LoggerProcesses(kProcesses, records, kRotatingFile, 1, false);
    const int rotations = counter.Take();
    const ProcessRun probed = LoggerProcesses(kProcesses, records, kRotatingFile, 1, true);
    steadyRates.push_back(steady.recordsPerSecond);
    rotatingRates.push_back(rotating.recordsPerSecond);
    rotationRates.push_back(rotations / rotating.seconds);
    // Every writer runs from the common start to nearly the end, so the
    // time the run took longer is what the rotations cost each of them.
    addedPerRotation.push_back(rotations == 0 ? 0
                                              : (rotating.seconds - steady.seconds) / rotations);
    costs.insert(costs.end(), probed.rotationCosts.begin(), probed.rotationCosts.end());
    steadyP999.push_back(steady.medianP999);
  }
  std::sort(costs.begin(), costs.end());
  const auto quantile = [&](double q) {
    return costs.empty() ? 0 : costs[static_cast<size_t>(q * static_cast<double>(costs.size() - 1))];
  };
  std::printf("%-12s %12s %12s %18s\n", "LogFileSize", "records/s", "rotations/s",
              "ms added/rotation");
  std::printf("%-12s %12.0f %12s %18s\n", "4096", Median(steadyRates), "-", "-");
  std::printf("%-12s %12.0f %12.1f %18.3f\n", "1", Median(rotatingRates), Median(rotationRates),
              Median(addedPerRotation) * 1e3);
  std::printf("ms added/rotation: how much longer the run took, per rotation\n");
  std::printf("a writer's record that met a rotation (%zu records), wall time less the "
              "writer's own wait for a processor:\n  median %.3f ms, p90 %.3f ms, slowest %.3f ms; "
              "any record's p99.9 without rotation: %.3f ms\n", costs.size(),
              quantile(0.5) * 1e3, quantile(0.9) * 1e3, quantile(1.0) * 1e3,
              Median(steadyP999) * 1e3);
  std::printf("target %s (ms added/rotation)\n", Verdict(Median(addedPerRotation) * 1e3 <= 3.0));
}

// Census text length in the peers table: lines of about 100 bytes.
constexpr size_t kPeerTextLength = 24;

struct PeerRound {
  double recordsPerSecond = 0;
  size_t lost = 0;
  size_t duplicated = 0;
  size_t torn = 0;
  size_t largestFile = 0;  // bytes, of the set at the end
  bool fileSetFull = false;
};

// `processes` writers of peer's file set, each appending its share of
// `records` census records, its own stream; then the census of the files.
PeerRound PeerRun(peers::Peer peer, int processes, long records) {
  const long share = records / processes;
  const int keptFiles = peers::KeptFilesFor(static_cast<double>(records) * 100, processes);
  peers::PrepareFileSet(peer, keptFiles);
  struct Writer {
    std::unique_ptr<peers::RecordWriter> writer;
    std::vector<std::string> records;  // prepared before the start
    size_t next = 0;
  };
  const ProcessRun run = RunProcesses(
      processes, records,
      [&](int p) {
        Writer state{peers::OpenWriter(peer, keptFiles), {}, 0};
        for (long seq = 0; seq < share; ++seq) {
          state.records.push_back(state.writer->Prepare(
              test_support::CensusText(p, static_cast<size_t>(seq), kPeerTextLength)));
        }
        return state;
      },
      [](Writer& state) { state.writer->Write(state.records[state.next++]); },
      [](Writer&) { return RecordOutcome{}; });
  test_support::RecordCensus census(
      std::vector<size_t>(static_cast<size_t>(processes), static_cast<size_t>(share)));
  size_t largestFile = 0;
  const int files = peers::TakeFileSet(peer, [&](const std::string& content) {
    census.Add(content);
    largestFile = std::max(largestFile, content.size());
  });
  return {run.recordsPerSecond, census.Missing(), census.Duplicated(), census.Torn(),
          largestFile, files > keptFiles};
}

// "1234 (5.6%)": a count of records and its share of all.
std::string CountAndShare(size_t count, size_t all) {
  char text[48];
  std::snprintf(text, sizeof text, "%zu (%.1f%%)", count,
                100.0 * static_cast<double>(count) / static_cast<double>(all));
  return text;
}

void PeersTable(long records, int rounds) {
  std::printf("processes appending to one file rotated every MiB (bare writes: never "
              "rotated): records/s, median of %d rounds of %ld records; lost, duplicated, "
              "torn: summed over the rounds; largest file: of any round, in MiB\n"
              "target: the logger loses, doubles and tears none and runs at least 0.5 x bare "
              "writes\n", rounds, records);
  std::printf("%6s %-11s %11s %7s %15s %11s %6s %8s %7s\n", "procs", "writer", "records/s",
              "x bare", "lost", "duplicated", "torn", "largest", "target");
  for (const int processes : {1, 4, 16}) {
    struct Row {
      std::vector<double> rates;
      PeerRound sum;
    };
    std::vector<Row> rows(std::size(peers::kAllPeers));
    for (int round = 0; round < rounds; ++round) {
      for (size_t i = 0; i < rows.size(); ++i) {
        const PeerRound got = PeerRun(peers::kAllPeers[i], processes, records);
        rows[i].rates.push_back(got.recordsPerSecond);
        rows[i].sum.lost += got.lost;
        rows[i].sum.duplicated += got.duplicated;
        rows[i].sum.torn += got.torn;
        rows[i].sum.largestFile = std::max(rows[i].sum.largestFile, got.largestFile);
        rows[i].sum.fileSetFull = rows[i].sum.fileSetFull || got.fileSetFull;
      }
    }
    const double bare = Median(rows[0].rates);
    const size_t all = static_cast<size_t>(records / processes * processes) *
                       static_cast<size_t>(rounds);
    for (size_t i = 0; i < rows.size(); ++i) {
      const peers::Peer peer = peers::kAllPeers[i];
      const PeerRound& sum = rows[i].sum;
      const double ratio = Median(rows[i].rates) / bare;
      const bool met = sum.lost == 0 && sum.duplicated == 0 && sum.torn == 0 && ratio >= 0.5;
      std::printf("%6d %-11s %11.0f %7.2f %15s %11zu %6zu %8.1f %7s%s\n", processes,
                  peers::PeerName(peer), Median(rows[i].rates), ratio,
                  CountAndShare(sum.lost, all).c_str(), sum.duplicated, sum.torn,
                  static_cast<double>(sum.largestFile) / (1024 * 1024),
                  peer == peers::Peer::kLogger ? Verdict(met) : "-",
                  sum.fileSetFull ? "  (file set full: rotated files dropped out)" : "");
    }
  }
}

void KillsTable(long records, int rounds) {
  constexpr int kProcesses = 16;
  constexpr uint32_t kSeed = 20261217;
  std::printf("%d processes rotating every MiB (bare writes: never rotated), one killed "
              "(SIGKILL) and replaced after every 200 to 1000 records, until %ld records were "
              "acknowledged, one in four over 1 KiB; summed over %d rounds, seed %u\n"
              "lost: acknowledged, but not once whole on a line of its own; fragments: starts "
              "of records whose writer was killed; target: the logger loses, doubles and tears "
              "none\n", kProcesses, records, rounds, kSeed);
  std::printf("%-11s %6s %13s %15s %11s %6s %10s %7s\n", "writer", "kills", "acknowledged",
              "lost", "duplicated", "torn", "fragments", "target");
  for (const peers::Peer peer : peers::kAllPeers) {
    peers::KillRun sum;
    for (int round = 0; round < rounds; ++round) {
      const peers::KillRun run = peers::RunUnderKills(
          peer, kProcesses, static_cast<size_t>(records), kSeed + static_cast<uint32_t>(round));
      sum.kills += run.kills;
      sum.acknowledged += run.acknowledged;
      sum.lost += run.lost;
      sum.duplicated += run.duplicated;
      sum.torn += run.torn;
      sum.fragments += run.fragments;
      sum.fileSetFull = sum.fileSetFull || run.fileSetFull;
    }
    const bool met = sum.lost == 0 && sum.duplicated == 0 && sum.torn == 0;
    std::printf("%-11s %6d %13zu %15s %11zu %6zu %10zu %7s%s\n", peers::PeerName(peer),
                sum.kills, sum.acknowledged, CountAndShare(sum.lost, sum.acknowledged).c_str(),
                sum.duplicated, sum.torn, sum.fragments,
                peer == peers::Peer::kLogger ? Verdict(met) : "-",
                sum.fileSetFull ? "  (file set full: rotated files dropped out)" : "");
  }
}

}  // namespace

// Runs the tables named in the third argument (threads, processes,
// rotation, peers, kills; all by default).
int main(int argc, char* argv[]) {
  // many_writers calls THREADS RECORDS: the logger's threads run alone,
  // once, printing nothing, for a count of their system calls.
  if (argc == 4 && std::strcmp(argv[1], "calls") == 0) {
    LoggerThreads(std::atoi(argv[2]), std::atol(argv[3]));
    return 0;
  }
  const long records = argc > 1 ? std::atol(argv[1]) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string tables = argc > 3 ? argv[3] : "threads,processes,rotation,peers,kills";
  if (records < 16 || rounds < 1) {
    std::fprintf(stderr, "usage: many_writers [RECORDS >= 16] [ROUNDS >= 1] [TABLES]\n");
    return 2;
  }
  const struct {
    const char* name;
    void (*run)(long, int);
  } all[] = {{"threads", ThreadsTable}, {"processes", ProcessesTable},
             {"rotation", RotationTable}, {"peers", PeersTable}, {"kills", KillsTable}};
  const char* separator = "";
  for (const auto& table : all) {
    if (tables.find(table.name) != std::string::npos) {
      std::printf("%s", separator);
      table.run(records, rounds);
      separator = "\n";
    }
  }
  return 0;
}
