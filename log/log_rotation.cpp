#include "log/log_rotation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log/log_file.h"

namespace {

// Whether the process can open the file for reading: a rotated file that
// cannot is passed over. The open never waits, not even for a FIFO at one
// of the names, and follows no link of another user (log/log_file.h).
bool CanRead(const char* path, const char* syslogIdentity) {
  const int fd = OpenLogPath(path, O_RDONLY, syslogIdentity);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

uint64_t LogFileLimit(int megabytes) {
  if (megabytes >= 0) {
    return static_cast<uint64_t>(megabytes) << 20;
  }
  return static_cast<uint32_t>(static_cast<uint32_t>(megabytes) << 20);
}

char* FormatRotatedName(const char* path, int n, char* buffer, size_t size) {
  if (n == 0) {
    snprintf(buffer, size, "%s", path);
    return buffer;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  const char* dot = std::strrchr(name, '.');
  const char* extension = dot == nullptr ? path + std::strlen(path) : dot;
  snprintf(buffer, size, "%.*s_%d%s", static_cast<int>(extension - path), path, n, extension);
  return buffer;
}

// keep = 3, oldest first:
//
//   app_2.log ──▶ app_3.log    (the old app_3.log is replaced)
//   app_1.log ──▶ app_2.log
//   app.log   ──▶ app_1.log
//
// A rotated file that cannot be read is passed over, so gaps do not stop
// the shift. A failed rename stops it: what moved stays moved, nothing
// lower moves, and the live file stays where it is, to be appended to and
// rotated by a later record. When the live file itself cannot be read (a
// process may write a 0622 file that it may not read) nothing moves at
// all: otherwise every later record would shift the older files once more
// and push them out one by one.
void ShiftRotatedFiles(const char* path, int keep, const char* syslogIdentity) {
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
