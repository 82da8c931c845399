#include "tests/support/rotation_reference.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "log/log_file.h"
#include "log/log_rotation.h"

namespace test_support {

namespace {

bool CanRead(const char* path, const char* syslogIdentity) {
  const int fd = OpenLogPath(path, O_RDONLY, syslogIdentity);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

void ShiftRotatedFilesOneByOne(const char* path, int keep, const char* syslogIdentity) {
  if (keep <= 0 || !CanRead(path, syslogIdentity)) {
    return;
  }
  char source[ROTATED_NAME_SIZE] = {};
  char target[ROTATED_NAME_SIZE] = {};
  for (int n = keep - 1; n >= 0; --n) {
    FormatRotatedName(path, n, source, sizeof source);
    if (!CanRead(source, syslogIdentity)) {
      continue;
    }
    FormatRotatedName(path, n + 1, target, sizeof target);
    if (rename(source, target) != 0) {
      return;
    }
  }
}

}  // namespace test_support
