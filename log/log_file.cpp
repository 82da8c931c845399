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

#include "log/system_log.h"

namespace {

constexpr mode_t kLogFileMode = 0622;  // others may append, only the owner reads
// Farther back than the start of any line that the logger writes: a
// message of 49,152 characters and its head.
constexpr off_t kLongestLine = 64 * 1024;
// Links followed in a row before a name counts as a loop, as the kernel's
// own limit does for a single path.
constexpr int kMaxLinksFollowed = 8;
// Longest link target read, terminator included.
constexpr size_t kLinkTargetSize = 4096;

// Owns one open descriptor; Reset closes the previous one.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return m_fd; }
  void Reset(int fd) {
    if (m_fd >= 0) {
      close(m_fd);
    }
    m_fd = fd;
  }

private:
  int m_fd;
};

// Root's links and the effective user's own are the administrator's
// arrangement; anyone else's may point wherever its owner likes.
bool IsTrustedLinkOwner(uid_t owner) {
  return owner == 0 || owner == geteuid();
}

void ReportRefusedLink(const char* path, uid_t owner, const char* syslogIdentity) {
  const std::string reason = std::string("symbolic link not followed: ") + path +
                             ": owned by uid " + std::to_string(owner);
  SendToSystemLog(syslogIdentity, LOG_ERR, reason.c_str());
}

// A regular file gets blocking writes back: O_NONBLOCK was only there so
// that opening a FIFO could not wait.
int ClearNonBlockOnRegularFile(int fd) {
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      // Ignored: Linux does not make writes to a regular file wait anyway.
    }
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

// Each step works on a name inside a directory held open, and a link's
// owner is read from the link itself, held open by O_PATH: the link that
// was checked is the one whose target is read. Checking a path and then
// opening it again would let another user swap links in between.
int OpenLogPath(const char* path, int flags, const char* syslogIdentity) {
  Descriptor directory;
  int at = AT_FDCWD;
  std::string name = path;
  for (int links = 0;; ++links) {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash + 1 < name.size()) {
      const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
      const int parentFd = openat(at, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parentFd < 0) {
        return -1;
      }
      directory.Reset(parentFd);
      at = parentFd;
      name.erase(0, slash + 1);
    }
    int fd;
    do {  // an interrupted open would otherwise drop the record
      fd = openat(at, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      return ClearNonBlockOnRegularFile(fd);
    }
    if (errno != ELOOP) {
      return -1;
    }
    const Descriptor link(openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (link.Get() < 0 || fstat(link.Get(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!IsTrustedLinkOwner(info.st_uid)) {
      ReportRefusedLink(path, info.st_uid, syslogIdentity);
      errno = ELOOP;
      return -1;
    }
    if (links == kMaxLinksFollowed) {
      errno = ELOOP;
      return -1;
    }
    char target[kLinkTargetSize];
    const ssize_t length = readlinkat(link.Get(), "", target, sizeof target);
    if (length < 0) {
      return -1;
    }
    if (static_cast<size_t>(length) >= sizeof target) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // A relative target is resolved in the link's directory, still held.
    name.assign(target, static_cast<size_t>(length));
  }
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
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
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
