// The rotation lock under contention, with a real clock and beside CPU
// load (one busy process per core):
//   honest  WRITERS processes, no attacker, each with its own logger on one
//           file at LogFileSize 1 (1 MiB): the largest file of the set
//           against the limit (the live file's peak, since every rotated
//           file was once the live one), and how many "rotation lock held
//           elsewhere" reports they sent (none is the target).
//   holder  one long-running writer, a record a millisecond for SECONDS,
//           beside a process that takes and releases the file's lock
//           without ever rotating: the share of the run spent waiting for
//           it (under 1% is the target), measured as the real time of the
//           sleeps inside WriteLog, which are the lock's polls.
// Needs root: the reports are received in a private /dev.
//
//   rotation_contention [WRITERS] [RECORDS] [SECONDS]
// runs in the current directory, which it leaves as it found it.
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "log/CCLog.h"
#include "tests/support/child_process.h"
#include "tests/support/syslog_receiver.h"

namespace {

// Whether the calling thread is inside WriteLog, and the real time its
// sleeps took there.
thread_local bool inWriteLog = false;
double sleptInWriteLog = 0;

double NowSeconds();

// Times the sleeps of the rotation lock's polls, whichever call the
// standard library makes them with.
template <typename Call>
int TimedSleep(Call call) {
  const double start = inWriteLog ? NowSeconds() : 0;
  const int result = call();
  if (inWriteLog) {
    sleptInWriteLog += NowSeconds() - start;
  }
  return result;
}

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
  using Real = int (*)(const timespec*, timespec*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "nanosleep"));
  return TimedSleep([&] { return real(request, remaining); });
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                               timespec* remaining) {
  using Real = int (*)(clockid_t, int, const timespec*, timespec*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  return TimedSleep([&] { return real(clock, flags, request, remaining); });
}

namespace {

constexpr const char* kLogFile = "contention.log";
constexpr uint64_t kLimit = 1 << 20;

double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void WriteIni(const std::string& lines) {
  std::ofstream("log.ini") << "[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=" << kLogFile << "\n"
                           << lines;
}

// One busy process per core, ended when this goes.
class CpuLoad {
public:
  CpuLoad() {
    for (long n = sysconf(_SC_NPROCESSORS_ONLN); n > 0; --n) {
      const pid_t child = fork();
      if (child == 0) {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      m_children.push_back(child);
    }
  }
  ~CpuLoad() {
    for (const pid_t child : m_children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

private:
  std::vector<pid_t> m_children;
};

void Honest(test_support::SyslogReceiver& receiver, int writers, int records) {
  WriteIni("LogFileSize=1\nLogFileRotateNum=50\n");
  std::vector<pid_t> children;
  int heldReports = 0;
  {
    const CpuLoad load;
    for (int w = 0; w < writers; ++w) {
      children.push_back(test_support::StartChild([records] {
        CCLog log(true);
        for (int n = 0; n < records; ++n) {
          log.WriteLog(DBGLOG_ONLY, 2, "src/main.cpp", 42, "record %d of a writer", n);
        }
        return 0;
      }));
    }
    // The reports are taken in as they come: a full socket queue would
    // stall the writers.
    for (size_t running = children.size(); running > 0;) {
      for (const test_support::SyslogMessage& message : receiver.Drain(0, 10)) {
        heldReports += message.text.rfind("rotation lock held elsewhere", 0) == 0 ? 1 : 0;
      }
      while (running > 0 && waitpid(-1, nullptr, WNOHANG) > 0) {
        --running;
      }
    }
  }
  for (const test_support::SyslogMessage& message : receiver.Drain(0, 0)) {
    heldReports += message.text.rfind("rotation lock held elsewhere", 0) == 0 ? 1 : 0;
  }
  std::string largest;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("contention", 0) == 0) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      largest = content.size() > largest.size() ? std::move(content) : largest;
      ++files;
    }
  }
  const double size = static_cast<double>(largest.size());
  const double line = size / std::max<double>(1, std::count(largest.begin(), largest.end(), '\n'));
  std::printf("honest: %d writers at 1 MiB, %d records each, %d files: largest %.4f x the limit "
              "(target <= 1.05), %+.2f records per writer beyond it (target <= 1), "
              "\"held elsewhere\" reports %d (target 0)\n",
              writers, records, files, size / kLimit, (size - kLimit) / line / writers,
              heldReports);
}

// A writer of one record a millisecond for seconds, the file always full:
// the seconds it spent in WriteLog, and of them asleep (waiting).
std::pair<double, double> TimeInWriteLog(double seconds, int* records) {
  CCLog log(true);
  double spent = 0;
  sleptInWriteLog = 0;
  *records = 0;
  for (const double end = NowSeconds() + seconds; NowSeconds() < end; ++*records) {
    const double start = NowSeconds();
    inWriteLog = true;
    log.WriteLog(DBGLOG_ONLY, 2, "src/main.cpp", 42, "%s", "disk low");
    inWriteLog = false;
    spent += NowSeconds() - start;
    usleep(1000);
  }
  return {spent, sleptInWriteLog};
}

void Holder(double seconds) {
  // LogFileSize 0: every record finds the file full and asks for the lock.
  WriteIni("LogFileSize=0\nLogFileRotateNum=1\n");
  const CpuLoad load;
  const pid_t holder = test_support::StartChild([] {
    for (;;) {
      // The file at the name now, held for 20 ms, let go for 50 us.
      const int fd = open(kLogFile, O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
        usleep(20000);
        flock(fd, LOCK_UN);
      }
      if (fd >= 0) {
        close(fd);
      }
      usleep(50);
    }
    return 0;
  });
  int records = 0;
  const auto [spent, waiting] = TimeInWriteLog(seconds, &records);
  kill(holder, SIGKILL);
  test_support::WaitChild(holder);
  std::printf("holder: %.0f s, %d records: in WriteLog %.3f s, of it waiting %.3f s = %.2f%% "
              "of the run (target < 1%%)\n",
              seconds, records, spent, waiting, 100 * waiting / seconds);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int writers = argc > 1 ? std::atoi(argv[1]) : 16;
  const int records = argc > 2 ? std::atoi(argv[2]) : 20000;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    std::fprintf(stderr, "rotation_contention: no system-log receiver: %s\n", whyNot.c_str());
    return 1;
  }
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir = home / "rotation-contention";
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  Honest(*receiver, writers, records);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  Holder(seconds);
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
  return 0;
}
