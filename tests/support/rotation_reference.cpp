#include "tests/support/rotation_reference.h"

#include <cstdio>

#include "log/log_file.h"
#include "log/log_rotation.h"

namespace test_support {
namespace {

bool Absent(const char* path, int n, const char* syslogIdentity) {
  char name[ROTATED_NAME_SIZE] = {};
  return ProbeRotatedName(FormatRotatedName(path, n, name, sizeof name), syslogIdentity) ==
         RotatedPresence::kAbsent;
}

// The highest number to move: keep - 1, or the number below the lowest gap
// while the chain is full at its top.
int HighestToMove(const char* path, int keep, const char* syslogIdentity) {
  if (Absent(path, keep, syslogIdentity) || Absent(path, keep - 1, syslogIdentity)) {
    return keep - 1;
  }
  for (int n = 1; n < keep - 1; ++n) {
    if (Absent(path, n, syslogIdentity)) {
      return n - 1;
    }
  }
  return keep - 1;
}

}  // namespace

void ShiftRotatedFilesOneByOne(const char* path, int keep, const char* syslogIdentity) {
  if (keep <= 0 || !CanReadLogPath(path, syslogIdentity)) {
    return;
  }
  char source[ROTATED_NAME_SIZE] = {};
  char target[ROTATED_NAME_SIZE] = {};
  for (int n = HighestToMove(path, keep, syslogIdentity); n >= 0; --n) {
    FormatRotatedName(path, n, source, sizeof source);
    const RotatedPresence presence = ProbeRotatedName(source, syslogIdentity);
    if (presence == RotatedPresence::kAbsent) {
      continue;
    }
    FormatRotatedName(path, n + 1, target, sizeof target);
    if (presence == RotatedPresence::kUnknown || rename(source, target) != 0) {
      return;
    }
  }
}

}  // namespace test_support
