// record_writer: a program of its own that logs through the installed logging
// service, as any user of liblogtool-dev would. Run it in a directory whose
// log.ini switches logging on; it writes one record of each level to the
// configured log file and says where.
//   record_writer [text]
#include <cstdio>

#include "log/CCLog.h"

int main(int argc, char* argv[]) {
  const char* text = argc > 1 ? argv[1] : "hello from record_writer";
  CCLog& log = CCLog::m_instance;  // configured before main from log.ini
  if (!log.IsLogEnabled()) {
    fprintf(stderr, "record_writer: logging is off: no log.ini with LogEnable=1 was found\n");
    return 1;
  }
  // Levels 0 (FATAL) to 4 (DEBUG). The text goes through "%s" so that a '%'
  // in it is written as it is.
  for (int level = 0; level <= 4; ++level) {
    log.WriteLog(DBGLOG_ONLY, level, __FILE__, __LINE__, "%s: %s", CCLog::GetLevelName(level),
                 text);
  }
  if (!log.IsLogFileOpen()) {
    fprintf(stderr, "record_writer: log file could not be opened: %s\n", log.GetLogFilePath());
    return 1;
  }
  printf("record_writer: wrote 5 records to %s\n", log.GetLogFilePath());
  return 0;
}
