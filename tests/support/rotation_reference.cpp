#include "tests/support/rotation_reference.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "log/log_file.h"
#include "log/log_rotation.h"
#include "log/system_log.h"

namespace test_support {
namespace {

// The presence of a rotated name, told by its path, in the directory that
// holds it (the link rule judges that directory). Refused links are not
// reported: the arrangements compared hold none of another user's.
RotatedPresence Probe(const char* path) {
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  Descriptor directory(slash == std::string::npos
                           ? -1
                           : open(slash == 0 ? "/" : whole.substr(0, slash).c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (slash != std::string::npos && !directory.IsOpen()) {
    return RotatedPresence::kUnknown;
  }
  const char* const name = slash == std::string::npos ? path : path + slash + 1;
  std::vector<std::string> refusals;
  return ProbeRotatedName(directory.IsOpen() ? directory.Get() : AT_FDCWD, name, path, refusals);
}

bool Absent(const char* path, int n) {
  char name[ROTATED_NAME_SIZE] = {};
  return Probe(FormatRotatedName(path, n, name, sizeof name)) == RotatedPresence::kAbsent;
}

bool CanRead(const char* path, const char* syslogIdentity) {
  const int fd = OpenLogPath(AT_FDCWD, path, O_RDONLY, syslogIdentity);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

// The highest number to move: keep - 1, or the number below the lowest gap
// while the chain is full at its top.
int HighestToMove(const char* path, int keep) {
  if (Absent(path, keep) || Absent(path, keep - 1)) {
    return keep - 1;
  }
  for (int n = 1; n < keep - 1; ++n) {
    if (Absent(path, n)) {
      return n - 1;
    }
  }
  return keep - 1;
}

}  // namespace

void ShiftRotatedFilesOneByOne(const char* path, int keep, const char* syslogIdentity) {
  if (keep <= 0 || !CanRead(path, syslogIdentity)) {
    return;
  }
  char source[ROTATED_NAME_SIZE] = {};
  char target[ROTATED_NAME_SIZE] = {};
  for (int n = HighestToMove(path, keep); n >= 0; --n) {
    FormatRotatedName(path, n, source, sizeof source);
    const RotatedPresence presence = Probe(source);
    if (presence == RotatedPresence::kAbsent) {
      continue;
    }
    FormatRotatedName(path, n + 1, target, sizeof target);
    if (presence == RotatedPresence::kUnknown || rename(source, target) != 0) {
      return;
    }
  }
}

void ShiftRotatedFilesOfPath(const char* path, int keep, const char* syslogIdentity,
                             RotatedSearch search) {
  HeldName held;
  if (!HoldDirectoryOf(AT_FDCWD, path, syslogIdentity, held)) {
    return;
  }
  struct stat live;
  const int readable = OpenLogName(held, O_RDONLY, path, syslogIdentity, live);
  if (readable >= 0) {
    close(readable);
  }
  std::vector<std::string> refusals;
  ShiftRotatedFiles(held, path, keep, readable >= 0, refusals, search);
  for (const std::string& refusal : refusals) {
    SendToSystemLog(syslogIdentity, LOG_ERR, refusal.c_str());
  }
}

}  // namespace test_support
