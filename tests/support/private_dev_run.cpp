// private_dev_run COMMAND [ARGUMENT...]: runs the command in a /dev of its
// own (tests/support/private_dev.h), where /dev/log belongs to it alone.
// The shell tests with a real rsyslogd and scripts/fuzz.sh run under it.
// Exit status 77 (the tests' "skipped") when no private /dev can be made,
// 127 when the command cannot be run.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/private_dev.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: private_dev_run COMMAND [ARGUMENT...]\n");
    return 2;
  }
  std::string whyNot;
  if (!test_support::EnterPrivateDev(&whyNot)) {
    std::fprintf(stderr, "private_dev_run: %s\n", whyNot.c_str());
    return 77;
  }
  execvp(argv[1], argv + 1);
  std::perror(("private_dev_run: " + std::string(argv[1])).c_str());
  return 127;
}
