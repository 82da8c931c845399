// A program that writes records straight through a FileSink, for the tests
// that watch one from the outside (its system calls, its user):
//   sink_writer PATH KEEP LIMIT_BYTES RECORDS
// writes RECORDS lines "record N" to PATH, kept and limited as given, and
// exits 0 when every one was written, 1 otherwise, 2 on bad arguments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/file_sink.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    return 2;
  }
  StartDirectory start;
  FileSink sink(start, "nobody-such", "sink_writer");
  if (!sink.Open({argv[1], std::strtoull(argv[3], nullptr, 10), std::atoi(argv[2])})) {
    return 1;
  }
  const long records = std::atol(argv[4]);
  for (long n = 0; n < records; ++n) {
    const std::string line = "record " + std::to_string(n) + "\n";
    if (sink.Write(line.data(), line.size()) != FileSink::Result::kWritten) {
      return 1;
    }
  }
  return 0;
}
