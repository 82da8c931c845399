// acknowledging_writer: a long-running writer for the kill test. Writes the
// census records of one stream a thread through the process's logger
// (configured from ./log.ini) until it is killed, and acknowledges each on
// descriptor 3 once WriteLog has returned, as one line "<stream>:<seq>",
// one write below PIPE_BUF. One record in four is as long as a record can
// be, the others up to 3,000 characters. THREADS threads (1 by default)
// write the streams STREAM to STREAM + THREADS - 1, each its own.
//   acknowledging_writer <stream> <seed> [threads]
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log/CCLog.h"
#include "tests/support/record_census.h"

namespace {

// Writes stream's records until the process is killed or an
// acknowledgement cannot be written.
void WriteStream(int stream, unsigned seed) {
  std::mt19937 random(seed);
  for (size_t seq = 0;; ++seq) {
    const unsigned draw = static_cast<unsigned>(random());
    const size_t length = draw % 4 == 0 ? 49150 : 20 + draw % 3000;
    const std::string text = test_support::CensusText(stream, seq, length);
    CCLog::m_instance.WriteLog(DBGLOG_ONLY, 3, "kill.cpp", 1, "%s", text.c_str());
    const std::string acknowledgement = std::to_string(stream) + ":" + std::to_string(seq) + "\n";
    if (write(3, acknowledgement.data(), acknowledgement.size()) !=
        static_cast<ssize_t>(acknowledgement.size())) {
      _exit(1);
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    return 2;
  }
  const int stream = std::stoi(argv[1]);
  const unsigned seed = static_cast<unsigned>(std::stoul(argv[2]));
  const int threads = argc == 4 ? std::stoi(argv[3]) : 1;
  std::vector<std::thread> others;
  for (int t = 1; t < threads; ++t) {
    others.emplace_back(WriteStream, stream + t, seed + static_cast<unsigned>(t));
  }
  WriteStream(stream, seed);
}
