// The log-tool command line: keyword tables, line-number conversion, usage
// text and the one record it submits. tool/main.cpp is the entry point.
#pragma once

class CCLog;

// Argument count of log-tool including the program name.
inline constexpr int MIN_ARGC = 6;

// Runs log-tool on argv (argc counts the program name) and submits the
// record through log. Returns the exit status: 1 after printing the usage
// text on standard output when fewer than five arguments are given, else 0
// whatever the sinks did. "--check" as the one argument runs RunCheck
// (tool/check.h) instead and returns its status. The usage text shows argv[0], or "log-tool" when
// argc is 0.
int RunLogTool(int argc, char* argv[], CCLog& log);
