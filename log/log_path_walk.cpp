#include "log/log_path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log/system_log.h"

namespace {

// Links followed over one walk before the path counts as a loop, as the
// kernel's own limit does for a single path.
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
  // Hands the descriptor over; this object holds none afterwards.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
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

// Tells the system log why the link at path was refused: why is "owned by
// uid N" or "N names".
void ReportRefusedLink(const char* path, const std::string& why, const char* syslogIdentity) {
  if (syslogIdentity == nullptr) {
    return;
  }
  const std::string reason = std::string("symbolic link not followed: ") + path + ": " + why;
  SendToSystemLog(syslogIdentity, LOG_ERR, reason.c_str());
}

// Opens name in directory at as a place on the way: a directory to go
// through, or a link to read, never followed.
int OpenPlace(int at, const char* name) {
  return OpenAtRetryingInterrupts(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

bool StartAtRoot(Descriptor& directory) {
  directory.Reset(OpenPlace(AT_FDCWD, "/"));
  return directory.Get() >= 0;
}

// Puts the names of path, which is not empty, in front of the names still
// pending (the next name is the last element). Empty names between slashes,
// and "." before another name, are dropped; a final "/" adds ".", so that
// the name before it must be a directory. "a//b/" => "a", "b", ".";
// "./a/./b" => "a", "b"; "/" => ".".
void PutInFront(std::vector<std::string>& pending, const std::string& path) {
  if (path.back() == '/') {
    pending.emplace_back(".");
  }
  size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') {
      --end;
    }
    if (end == 0) {
      return;
    }
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    // "." with a name after it names nothing new: it costs no open.
    if (end - begin != 1 || path[begin] != '.' || pending.empty()) {
      pending.push_back(path.substr(begin, end - begin));
    }
    end = begin;
  }
}

// The state of one walk.
struct Walk {
  const char* path;            // as the caller gave it, for the report
  const char* syslogIdentity;  // null: refusals are not reported
  std::vector<std::string> pending;
  Descriptor directory;  // -1: the current directory
  int linksFollowed = 0;
};

// Follows the link held open as link, whose lstat is info, when its owner
// is trusted, it has one name only, and the budget allows: its target's
// names come next, from the root for an absolute target, otherwise from
// the directory that holds the link. The target is read from the link
// whose owner was checked. A second name means that someone may have
// hard-linked one of root's links (/etc holds many) into a directory of
// theirs, where fs.protected_hardlinks is 0: its owner then vouches for a
// place it was never meant to stand in.
bool FollowLink(Walk& walk, int link, const struct stat& info) {
  if (!IsTrustedLinkOwner(info.st_uid)) {
    ReportRefusedLink(walk.path, "owned by uid " + std::to_string(info.st_uid),
                      walk.syslogIdentity);
    errno = ELOOP;
    return false;
  }
  if (info.st_nlink > 1) {
    ReportRefusedLink(walk.path, std::to_string(info.st_nlink) + " names", walk.syslogIdentity);
    errno = ELOOP;
    return false;
  }
  if (walk.linksFollowed == kMaxLinksFollowed) {
    errno = ELOOP;
    return false;
  }
  ++walk.linksFollowed;
  char target[kLinkTargetSize];
  const ssize_t length = readlinkat(link, "", target, sizeof target);
  if (length < 0) {
    return false;
  }
  if (static_cast<size_t>(length) >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (length == 0) {
    errno = ENOENT;
    return false;
  }
  if (target[0] == '/' && !StartAtRoot(walk.directory)) {
    return false;
  }
  PutInFront(walk.pending, std::string(target, static_cast<size_t>(length)));
  return true;
}

}  // namespace

int OpenAtRetryingInterrupts(int directory, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(directory, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Letting the kernel resolve the directory part would follow any link in
// it, whoever made it; checking a path first and opening it afterwards
// would let another user swap a link in between. So every name is opened
// on its own, inside the directory held open from the step before.
int OpenThroughTrustedLinks(const char* path, const char* syslogIdentity,
                            const OpenLastName& openLast) {
  if (*path == '\0') {
    errno = ENOENT;
    return -1;
  }
  Walk walk{path, syslogIdentity, {}, Descriptor(), 0};
  PutInFront(walk.pending, path);
  if (path[0] == '/' && !StartAtRoot(walk.directory)) {
    return -1;
  }
  for (;;) {
    const int at = walk.directory.Get() >= 0 ? walk.directory.Get() : AT_FDCWD;
    const std::string name = std::move(walk.pending.back());
    walk.pending.pop_back();
    const bool last = walk.pending.empty();
    if (last) {
      const int fd = openLast(at, name.c_str());
      if (fd >= 0 || errno != ELOOP) {
        return fd;
      }
    }
    Descriptor place(OpenPlace(at, name.c_str()));
    struct stat info;
    if (place.Get() < 0 || fstat(place.Get(), &info) != 0) {
      if (last) {
        errno = ELOOP;  // the link that the last open met is gone: still refused
      }
      return -1;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!FollowLink(walk, place.Get(), info)) {
        return -1;
      }
      continue;
    }
    if (last) {
      errno = ELOOP;  // no link any more where the last open met one
      return -1;
    }
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    walk.directory.Reset(place.Release());
  }
}
