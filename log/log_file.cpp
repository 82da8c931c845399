#include "log/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "log/log_path_walk.h"
#include "log/system_log.h"

namespace {

constexpr mode_t kLogFileMode = 0622;  // others may append, only the owner reads
// Farther back than the start of any line that the logger writes: a
// message of 49,152 characters and its head.
constexpr off_t kLongestLine = 64 * 1024;

void ReportHardLink(const char* path, nlink_t names, const char* syslogIdentity) {
  if (syslogIdentity == nullptr) {
    return;
  }
  const std::string reason = std::string("hard link not followed: ") + path + ": " +
                             std::to_string(names) + " names";
  SendToSystemLog(syslogIdentity, LOG_ERR, reason.c_str());
}

// Hands back fd, just opened, after the checks on what it is. A regular
// file with more than one name is refused: where the kernel lets users
// link files they do not own (fs.protected_hardlinks=0), another user can
// give a file of root's the log file's name, and the writer would append
// to, empty and re-mode that file. A regular file gets blocking writes
// back: O_NONBLOCK was only there so that opening a FIFO could not wait.
// Returns fd, or -1 with errno set and fd closed.
int AcceptOpened(int fd, const char* path, const char* syslogIdentity) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;  // what it is cannot be told: not used
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    return fd;
  }
  if (info.st_nlink > 1) {
    ReportHardLink(path, info.st_nlink, syslogIdentity);
    close(fd);
    errno = EMLINK;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Ignored: Linux does not make writes to a regular file wait anyway.
  }
  return fd;
}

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

}  // namespace

int OpenLogPath(const char* path, int flags, const char* syslogIdentity) {
  const int fd = OpenThroughTrustedLinks(path, syslogIdentity, [flags](int directory,
                                                                       const char* name) {
    return OpenAtRetryingInterrupts(directory, name,
                                    flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  return fd < 0 ? -1 : AcceptOpened(fd, path, syslogIdentity);
}

void SetLogFileOwnerAndMode(int fd, const char* ownerName) {
  // The reentrant lookup keeps us from clobbering a lookup that another
  // thread of the host program has in hand.
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(ownerName, &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr && fchown(fd, found->pw_uid, found->pw_gid) != 0) {
    // Ignored: the file keeps its owner and stays usable.
  }
  if (fchmod(fd, kLogFileMode) != 0) {
    // Ignored: the file keeps its mode.
  }
}

bool CanReadLogPath(const char* path, const char* syslogIdentity) {
  const int fd = OpenLogPath(path, O_RDONLY, syslogIdentity);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

int CreateLogFileIfMissing(const char* path, const char* ownerName) {
  // The append open that follows walks the same way and reports a refused
  // link; reporting it here as well would say it twice.
  const int fd = OpenThroughTrustedLinks(path, nullptr, [](int directory, const char* name) {
    return OpenAtRetryingInterrupts(directory, name,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) {
    return errno;  // already there, or not creatable: the append open reports
  }
  SetLogFileOwnerAndMode(fd, ownerName);
  close(fd);
  return 0;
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
  const int readable = open(self.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (readable < 0) {
    return fd;
  }
  close(fd);
  return readable;
}

}  // namespace

FILE* OpenLogFileForAppend(const char* path, const char* syslogIdentity) {
  // Close-on-exec (OpenLogPath): a program started by the host must not
  // hold the log file, nor the rotation lock taken on it, for its lifetime.
  int fd = OpenLogPath(path, O_WRONLY | O_APPEND, syslogIdentity);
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

void WriteWholeRecord(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {  // full disk, file gone bad, a pipe that is full: dropped
      if (done > 0) {
        RemoveCutRecord(fd, done);
      }
      return;
    }
    done += static_cast<size_t>(written);
  }
}
