// forwarding_sender: sends numbered records to the system log at a steady
// pace, through the library and through log-tool, for the forwarding test
// (forwarding_loss_test.sh).
//   forwarding_sender LOG_TOOL COUNT PER_SECOND MARKER
// Record i (1 to COUNT) has the text "MARKER record i"; every fiftieth goes
// through a run of the program LOG_TOOL (few enough that a sanitizer build
// keeps the pace), the others through CCLog::m_instance. Run it in a
// directory whose log.ini switches logging on. Exit status 0 when every
// record was handed over, 1 otherwise, 2 for bad arguments.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/CCLog.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kLevelInfo = 3;  // INFO in LOG_LEVEL_TABLE
constexpr long kLogToolEvery = 50;

// Sleeps until `offsetNs` after `start` on the monotonic clock, so that the
// pace holds however long each record took.
void SleepUntil(const timespec& start, long long offsetNs) {
  long long target = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec + offsetNs;
  const timespec until = {static_cast<time_t>(target / 1000000000LL),
                          static_cast<long>(target % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5) {
    fprintf(stderr, "usage: forwarding_sender LOG_TOOL COUNT PER_SECOND MARKER\n");
    return 2;
  }
  const std::string logTool = argv[1];
  const long count = strtol(argv[2], nullptr, 10);
  const long perSecond = strtol(argv[3], nullptr, 10);
  const std::string marker = argv[4];
  if (count <= 0 || perSecond <= 0) {
    fprintf(stderr, "forwarding_sender: COUNT and PER_SECOND must be positive\n");
    return 2;
  }
  if (!CCLog::m_instance.IsLogEnabled()) {
    fprintf(stderr, "forwarding_sender: logging is off: no log.ini with LogEnable=1\n");
    return 1;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long long intervalNs = 1000000000LL / perSecond;
  for (long i = 1; i <= count; ++i) {
    SleepUntil(start, (i - 1) * intervalNs);
    const std::string text = marker + " record " + std::to_string(i);
    if (i % kLogToolEvery == 0) {
      const test_support::ProcessResult result =
          test_support::RunProcess({logTool, "SYSLOG_ONLY", "INFO", __FILE__, "1", text}, ".");
      if (result.exitCode != 0) {
        fprintf(stderr, "forwarding_sender: log-tool exited with %d at record %ld\n",
                result.exitCode, i);
        return 1;
      }
    } else {
      CCLog::m_instance.WriteLog(SYSLOG_ONLY, kLevelInfo, __FILE__, __LINE__, "%s", text.c_str());
    }
  }
  return 0;
}
