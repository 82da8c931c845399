#include "log/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "log/CCLog.h"

namespace {

constexpr mode_t kLogFileMode = 0622;  // others may append, only the owner reads

}  // namespace

void SetLogFileOwnerAndMode(int fd) {
  // The reentrant lookup keeps us from clobbering a lookup that another
  // thread of the host program has in hand.
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(WEBSERV_USERNAME, &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr && fchown(fd, found->pw_uid, found->pw_gid) != 0) {
    // Ignored: the file keeps its owner and stays usable.
  }
  if (fchmod(fd, kLogFileMode) != 0) {
    // Ignored: the file keeps its mode.
  }
}

bool CreateLogFileIfMissing(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return false;  // already there, or not creatable: the append open reports
  }
  SetLogFileOwnerAndMode(fd);
  close(fd);
  return true;
}

FILE* OpenLogFileForAppend(const char* path) {
  const int fd = open(path, O_WRONLY | O_APPEND);
  if (fd < 0) {
    return nullptr;
  }
  FILE* stream = fdopen(fd, "a");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // full disk, file gone bad: the rest of the record is dropped
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}
