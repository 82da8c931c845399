// private_dev_run [--owner=UID] COMMAND [ARGUMENT...]: runs the command in
// a /dev of its own (tests/support/private_dev.h), where /dev/log belongs to
// it alone. The shell tests with a real rsyslogd and scripts/fuzz.sh run
// under it; the tests run as an ordinary user (tests/support/run_as_user.sh)
// pass --owner, so that the command may give up root for that user and
// still bind /dev/log. Exit status 77 (the tests' "skipped") when no
// private /dev can be made, 127 when the command cannot be run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/private_dev.h"

int main(int argc, char** argv) {
  int first = 1;
  uid_t owner = geteuid();
  constexpr const char kOwner[] = "--owner=";
  if (argc > 1 && std::strncmp(argv[1], kOwner, sizeof kOwner - 1) == 0) {
    owner = static_cast<uid_t>(std::strtoul(argv[1] + sizeof kOwner - 1, nullptr, 10));
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: private_dev_run [--owner=UID] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  std::string whyNot;
  if (!test_support::EnterPrivateDevFor(owner, &whyNot)) {
    std::fprintf(stderr, "private_dev_run: %s\n", whyNot.c_str());
    return 77;
  }
  execvp(argv[first], argv + first);
  std::perror(("private_dev_run: " + std::string(argv[first])).c_str());
  return 127;
}
