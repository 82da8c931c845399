// The one way the logging service talks to the system log: a connection of
// its own per message, under a lock shared by every caller. The record sink
// that uses it is CCLog::WriteSyslog (log/CCLog.h).
#pragma once

#include <string>

// Sends message as data ("%s") at priority under identity, with LOG_PID and
// LOG_USER, on a connection opened and closed for this message. identity
// must outlive the call (the C library keeps the pointer until closelog).
// Errors are ignored; nothing is thrown.
void SendToSystemLog(const char* identity, int priority, const char* message);

// Whether the system log daemon answers where the C library sends
// (/dev/log, a datagram socket): connects a socket of its own there, sends
// nothing and closes it. Returns 0 when it answers, else the errno of the
// socket or the connection (ENOENT: nothing there, ECONNREFUSED: nobody
// reads it, EPROTOTYPE: not a datagram socket).
int ProbeSystemLog();

// The C library's text of an errno value, as reports give it: "No space
// left on device".
std::string ErrorText(int error);
