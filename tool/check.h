// log-tool --check: the operator's dry run. Prints what the logger found
// when it started (log.ini's search, the settings in force, the log file)
// and whether the system log answers; writes no record. The command line
// that calls it is tool/log_tool.h.
#pragma once

class CCLog;

// Prints, for the user the process runs as, one item a line on standard
// output, each "ITEM SUBJECT: VERDICT[: DETAIL]" (log-tool(1), CHECK):
//   user 0: group 0
//   log.ini ./log.ini: passed over: in a directory writable by others
//   malformed ./conf/log.ini: line 3: no '=': the line is ignored
//   setting LogFileSize=20: default: ./conf/log.ini gives "20MB", not understood
//   logfile diagnostic.log: appended to: owner 0 group 0 mode 0622, 80 bytes
//   rotated diagnostic_1.log: present
//   syslog /dev/log: answers
//   result: a DBGLOG_ONLY record reaches the log file
// Returns the exit status: 0 when a DBGLOG_ONLY record would reach the
// log file (logging on and the file open), else 1.
int RunCheck(const CCLog& log);
