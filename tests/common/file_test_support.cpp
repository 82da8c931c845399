#include "tests/common/file_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace file_test_support {

int RunInChild(const std::function<int()>& check) {
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 125) {
    return -1;
  }
  return WEXITSTATUS(status);
}

int RunUnprivileged(const std::function<int()>& check) {
  if (geteuid() != 0) {
    return check();
  }
  return RunInChild([&check] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      return 126;
    }
    return check();
  });
}

ScopedUmask::ScopedUmask(mode_t mask) : m_previous(umask(mask)) {}

ScopedUmask::~ScopedUmask() { umask(m_previous); }

int ModeOf(const std::string& path) {
  struct stat attributes {};
  if (lstat(path.c_str(), &attributes) != 0) {
    return -1;
  }
  return static_cast<int>(attributes.st_mode & 07777);
}

long long SizeOf(const std::string& path) {
  struct stat attributes {};
  if (stat(path.c_str(), &attributes) != 0) {
    return -1;
  }
  return static_cast<long long>(attributes.st_size);
}

}  // namespace file_test_support
