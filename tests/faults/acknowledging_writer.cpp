// acknowledging_writer: a long-running writer for the kill test. Writes
// records through the process's logger (configured from ./log.ini) until it
// is killed, and acknowledges each on descriptor 3 once WriteLog has
// returned, as one line holding the record's name.
//   acknowledging_writer <name> <seed>
#include <unistd.h>

#include <random>
#include <string>

#include "log/CCLog.h"
#include "tests/faults/kill_record.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    return 2;
  }
  std::mt19937 random(static_cast<unsigned>(std::stoul(argv[2])));
  for (long sequence = 0;; ++sequence) {
    const std::string name = std::string(argv[1]) + "." + std::to_string(sequence);
    const std::string text = faults::KillRecordText(name, static_cast<unsigned>(random()));
    CCLog::m_instance.WriteLog(DBGLOG_ONLY, 3, "kill.cpp", 1, "%s", text.c_str());
    const std::string acknowledgement = name + "\n";
    if (write(3, acknowledgement.data(), acknowledgement.size()) !=
        static_cast<ssize_t>(acknowledgement.size())) {
      return 1;
    }
  }
}
