// The one way the logging service talks to the system log: a connection of
// its own per message, under a lock shared by every caller, and the
// process-wide limit on reports. The record sink that uses it is
// CCLog::WriteSyslog (log/CCLog.h); the limiter is log/rate_limit.h.
#pragma once

// Sends message as data ("%s") at priority under identity, with LOG_PID and
// LOG_USER, on a connection opened and closed for this message. identity
// must outlive the call (the C library keeps the pointer until closelog).
// Errors are ignored; nothing is thrown.
void SendToSystemLog(const char* identity, int priority, const char* message);

// SendReport's budget: this many reports at once, and as many again in
// each interval after that.
inline constexpr int kReportBurst = 5;
inline constexpr int kReportIntervalSeconds = 60;

// SendToSystemLog for a report that another user can cause, directly or by
// what they plant (a refused link, a distrusted log.ini, a failed open or
// rotation, a held lock): every such report of the process shares one
// limit, kReportBurst at once and kReportBurst a minute after that, so
// that no planted name makes a long-running writer flood the system log.
// A report over the limit is dropped and counted; the next one sent is
// preceded by "reports suppressed: N". Never throws.
void SendReport(const char* identity, int priority, const char* message);
