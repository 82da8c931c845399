// late_record_writer: a long-running writer for the fault matrix. Writes
// one record through the process's logger (configured from ./log.ini) as
// log-tool does, waits longer than the logger waits before it tries a
// failed open again, and writes a second one; so a failure that met the
// first record cannot end file logging for the rest of the process
// unseen.
//   late_record_writer <text> <later text>
#include <chrono>
#include <thread>

#include "log/CCLog.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    return 2;
  }
  CCLog::m_instance.WriteLog(DBGLOG_ONLY, 3, "matrix.cpp", 7, "%s", argv[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  CCLog::m_instance.WriteLog(DBGLOG_ONLY, 3, "matrix.cpp", 8, "%s", argv[2]);
  return 0;
}
