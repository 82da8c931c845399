#include "log/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "log/CCLog.h"

namespace {

constexpr mode_t kLogFileMode = 0622;  // others may append, only the owner reads
// Farther back than the start of any line that the logger writes: a
// message of 49,152 characters and its head.
constexpr off_t kLongestLine = 64 * 1024;

// A full device takes the head of a record and refuses the rest. Left in
// place, that fragment would have the next record, ours or another
// process's, glued to its end once space is free again, so it is cut off.
// Only while it is still the end of the file: a writer that found space
// meanwhile has appended behind it, and that record must stay.
void RemoveCutRecord(int fd, size_t cut) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  struct stat info;
  if (end < static_cast<off_t>(cut) || fstat(fd, &info) != 0 || info.st_size != end) {
    return;
  }
  if (ftruncate(fd, end - static_cast<off_t>(cut)) != 0) {
    // Ignored: the fragment stays, as it would without this attempt.
  }
}

// open, tried again when a signal interrupted it: an interrupted open of
// the log file would otherwise drop the record.
int OpenRetryingInterrupts(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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
  const int fd = OpenRetryingInterrupts(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return false;  // already there, or not creatable: the append open reports
  }
  SetLogFileOwnerAndMode(fd);
  close(fd);
  return true;
}

namespace {

// The same open regular file again, for reading and appending, when the
// process may read it (root, the owner): CutUnterminatedEnd needs to read
// the end of the file. The link under /proc names the very file that is
// open, so it cannot lead anywhere else. Returns fd itself otherwise.
int ReadableToo(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return fd;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int readable = OpenRetryingInterrupts(self.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (readable < 0) {
    return fd;
  }
  close(fd);
  return readable;
}

}  // namespace

FILE* OpenLogFileForAppend(const char* path) {
  // Close-on-exec: a program started by the host must not hold the log
  // file, nor the rotation lock taken on it, for its own lifetime.
  int fd = OpenRetryingInterrupts(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  fd = ReadableToo(fd);
  FILE* stream = fdopen(fd, "a");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

void CutUnterminatedEnd(int fd) {
  struct stat info;
  char last = '\n';
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 ||
      pread(fd, &last, 1, info.st_size - 1) != 1 || last == '\n') {
    return;
  }
  const off_t reach = std::min<off_t>(info.st_size, kLongestLine);
  std::vector<char> tail(static_cast<size_t>(reach));
  if (pread(fd, tail.data(), tail.size(), info.st_size - reach) != reach) {
    return;
  }
  const auto newline = std::find(tail.rbegin(), tail.rend(), '\n');
  if (newline == tail.rend() && reach < info.st_size) {
    return;  // longer than any record: not the head of one of ours
  }
  // A writer that gave up waiting for the lock may have appended meanwhile:
  // then the end is its record, whole or still growing, and stays.
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_size != info.st_size) {
    return;
  }
  if (ftruncate(fd, info.st_size - (newline - tail.rbegin())) != 0) {
    // Ignored: the next record is glued to the fragment, as without this.
  }
}

void WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {  // full disk, file gone bad: the record is dropped
      if (done > 0) {
        RemoveCutRecord(fd, done);
      }
      return;
    }
    done += static_cast<size_t>(written);
  }
}
