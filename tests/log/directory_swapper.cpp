// The attacker of tests/log/directory_swap_test.cpp: exchanges two names in
// the current directory (renameat2 with RENAME_EXCHANGE), again and again,
// for a given number of milliseconds. With a directory of the log file's
// path at one name and a link to another directory at the other, every
// look-up by path that the writer makes meanwhile may land on either.
//
//   directory_swapper NAME_A NAME_B MILLISECONDS
//
// Prints the number of exchanges. Exits 0 when every exchange succeeded, 1
// when one failed (the reason on standard error), 2 for a wrong call.
#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long milliseconds = argc == 4 ? std::strtol(argv[3], &end, 10) : -1;
  if (argc != 4 || *end != '\0' || milliseconds <= 0) {
    std::fprintf(stderr, "usage: directory_swapper NAME_A NAME_B MILLISECONDS\n");
    return 2;
  }
  const long long deadline = NowMs() + milliseconds;
  long long exchanges = 0;
  while (NowMs() < deadline) {
    // The clock is read between bursts only, so that the exchanges come as
    // close together as the kernel allows.
    for (int burst = 0; burst < 64; ++burst, ++exchanges) {
      if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        std::fprintf(stderr, "directory_swapper: exchange %lld failed: %s\n", exchanges,
                     std::strerror(errno));
        return 1;
      }
    }
  }
  std::printf("%lld\n", exchanges);
  return 0;
}
