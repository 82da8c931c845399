#include "log/system_log.h"

#include <syslog.h>

#include <mutex>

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
