#include "log/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/file_descriptor.h"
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

std::string ErrorText(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

int ProbeSystemLog() {
  const Descriptor probe(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.IsOpen()) {
    return errno;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
  const int connected = RetryInterrupted([&] {
    return connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  return connected == 0 ? 0 : errno;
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
