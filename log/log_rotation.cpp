#include "log/log_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

enum class Presence { kPresent, kAbsent, kUnknown };

// Whether a file is at path, without opening it: a rotated file that this
// process may not read is still there and must not be overwritten. A
// symbolic link counts only where CanRead would follow it; another user's
// counts as missing.
Presence Probe(const char* path, const char* syslogIdentity) {
  struct stat info;
  if (lstat(path, &info) == 0) {
    return !S_ISLNK(info.st_mode) || CanRead(path, syslogIdentity) ? Presence::kPresent
                                                                    : Presence::kAbsent;
  }
  return errno == ENOENT ? Presence::kAbsent : Presence::kUnknown;
}

// The highest number to move up. Normally keep - 1, so that the file
// numbered keep drops out. But while a gap remains in the chain below it (a
// rotation cut short by a failed rename or a killed writer leaves one), only
// the files below the lowest gap move, closing it: the oldest file is
// dropped only when the chain is full.
int HighestToMove(const char* path, int keep, const char* syslogIdentity) {
  char name[ROTATED_NAME_SIZE] = {};
  const auto absent = [&](int n) {
    return Probe(FormatRotatedName(path, n, name, sizeof name), syslogIdentity) ==
           Presence::kAbsent;
  };
  if (absent(keep) || absent(keep - 1)) {
    return keep - 1;  // nothing would drop out
  }
  for (int n = 1; n < keep - 1; ++n) {
    if (absent(n)) {
      return n - 1;
    }
  }
  return keep - 1;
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
// A missing rotated file is passed over, so gaps do not stop the shift;
// a file that is there moves whether or not this process may read it, as
// passing it over would let the file below replace it (rename moves a link
// itself, never what it points to; another user's link counts as missing).
// While a gap remains below the oldest
// file, the shift stops at the gap instead of dropping the oldest (see
// HighestToMove). A failed rename, or a name whose presence cannot be
// told, stops the shift: what moved stays moved, nothing lower moves, and
// the live file stays where it is, to be appended to and rotated by a
// later record, which then closes the gap left behind. When the live file
// itself cannot be read (a process may write a 0622 file that it may not
// read) nothing moves at all.
void ShiftRotatedFiles(const char* path, int keep, const char* syslogIdentity) {
  if (keep <= 0 || !CanRead(path, syslogIdentity)) {
    return;
  }
  char source[ROTATED_NAME_SIZE] = {};
  char target[ROTATED_NAME_SIZE] = {};
  for (int n = HighestToMove(path, keep, syslogIdentity); n >= 0; --n) {
    FormatRotatedName(path, n, source, sizeof source);
    const Presence presence = Probe(source, syslogIdentity);
    if (presence == Presence::kAbsent) {
      continue;
    }
    FormatRotatedName(path, n + 1, target, sizeof target);
    if (presence == Presence::kUnknown || rename(source, target) != 0) {
      return;
    }
  }
}
