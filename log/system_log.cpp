#include "log/system_log.h"

#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "log/rate_limit.h"

void SendToSystemLog(const char* identity, int priority, const char* message) {
  // The C library keeps one identity per process and closelog clears it:
  // without the lock, a thread closing its connection between another
  // thread's openlog and syslog sends that record under the program's name.
  static std::mutex connection;
  const std::lock_guard<std::mutex> hold(connection);
  openlog(identity, LOG_PID, LOG_USER);
  syslog(priority, "%s", message);
  closelog();
}

void SendReport(const char* identity, int priority, const char* message) {
  static std::mutex limitLock;
  static RateLimit limit(std::chrono::seconds(kReportIntervalSeconds), kReportBurst);
  static unsigned long suppressed = 0;
  unsigned long before = 0;
  {
    const std::lock_guard<std::mutex> hold(limitLock);
    if (!limit.Allow(RateLimit::Clock::now())) {
      ++suppressed;
      return;
    }
    before = suppressed;
    suppressed = 0;
  }
  if (before > 0) {
    char notice[64];
    std::snprintf(notice, sizeof notice, "reports suppressed: %lu", before);
    SendToSystemLog(identity, LOG_WARNING, notice);
  }
  SendToSystemLog(identity, priority, message);
}
