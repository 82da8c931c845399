// log-tool: writes one record through the process's logger and exits.
//   log-tool log_facility log_level source_file line_no log_text
// The logger (CCLog::m_instance) has read log.ini and opened the log file
// before main runs.
#include "log/CCLog.h"
#include "tool/log_tool.h"

int main(int argc, char* argv[]) {
  return RunLogTool(argc, argv, CCLog::m_instance);
}
