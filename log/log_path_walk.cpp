#include "log/log_path_walk.h"

#include <endian.h>
#include <linux/openat2.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "log/system_log.h"

namespace {

// Links followed over one walk before the path counts as a loop, as the
// kernel's own limit does for a single path.
constexpr int kMaxLinksFollowed = 8;
// Longest link target read, terminator included.
constexpr size_t kLinkTargetSize = 4096;

// The access ACL is read as the extended attribute the kernel keeps it in,
// not through libacl: log-tool runs once per record and loads the C
// library alone at start-up, and libacl would add a shared library to
// every run for one call that the common file (root's, mode 0644) and
// directory (0755, or sticky) never even need. The format is the kernel's
// stable one (linux/posix_acl_xattr.h): a version word, then entries of
// tag, permissions and id, little-endian.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
// Entries read at most; an ACL that needs more is not judged, and the file
// is distrusted.
constexpr size_t kMaxAclEntries = 64;
// The start of the reason given when the ACL cannot be judged.
constexpr char kAclUnreadable[] = "access ACL unreadable: error ";

// Levels climbed at most from a directory to the root; a deeper chain
// (or a file system whose ".." never reaches it) is not judged, and
// distrusted.
constexpr int kMaxLevels = 4096;

// Who may own, or write, what the process trusts: root, the effective user
// and group, and for a path's directories the further owner its caller
// names.
struct Trust {
  const OtherTrustedOwner* otherOwner = nullptr;

  bool User(uint32_t uid) const {
    return uid == 0 || uid == geteuid() ||
           (otherOwner != nullptr && *otherOwner && (*otherOwner)(static_cast<uid_t>(uid)));
  }
  bool Group(uint32_t gid) const { return gid == 0 || gid == getegid(); }
};

// Reads the access ACL of what fd refers to into buffer, like fgetxattr.
// The xattr calls refuse an O_PATH descriptor (EBADF), which is how the
// walk holds directories: those are read by their /proc/self/fd name,
// which leads to the very file held, not to whatever its path names now.
ssize_t ReadAccessAcl(int fd, void* buffer, size_t size) {
  if (fd != AT_FDCWD) {
    const ssize_t got = fgetxattr(fd, kAccessAclAttribute, buffer, size);
    if (got >= 0 || errno != EBADF) {
      return got;
    }
  }
  const std::string name = fd == AT_FDCWD ? "." : "/proc/self/fd/" + std::to_string(fd);
  return getxattr(name.c_str(), kAccessAclAttribute, buffer, size);
}

// Who but the trusted may write the file through its access ACL, as a
// reason, or "" when nobody. The group-class bits of the mode are the ACL's
// mask, and the caller has seen that they grant write, so every entry's
// write permission counts as it stands. Without an ACL the owning group
// is judged by the mode.
std::string AclDistrustReason(int fd, const struct stat& info, const Trust& trust) {
  unsigned char buffer[sizeof(posix_acl_xattr_header) +
                       kMaxAclEntries * sizeof(posix_acl_xattr_entry)];
  const ssize_t size = ReadAccessAcl(fd, buffer, sizeof buffer);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) {  // no ACL, or a file system without them
      return trust.Group(info.st_gid) ? "" : "writable by group " + std::to_string(info.st_gid);
    }
    return std::string(kAclUnreadable) + std::to_string(errno);
  }
  posix_acl_xattr_header header;
  if (static_cast<size_t>(size) < sizeof header ||
      (static_cast<size_t>(size) - sizeof header) % sizeof(posix_acl_xattr_entry) != 0) {
    return std::string(kAclUnreadable) + std::to_string(EINVAL);
  }
  std::memcpy(&header, buffer, sizeof header);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) {
    return std::string(kAclUnreadable) + std::to_string(EINVAL);
  }
  for (size_t at = sizeof header; at < static_cast<size_t>(size);
       at += sizeof(posix_acl_xattr_entry)) {
    posix_acl_xattr_entry entry;
    std::memcpy(&entry, buffer + at, sizeof entry);
    if ((le16toh(entry.e_perm) & ACL_WRITE) == 0) {
      continue;
    }
    const uint32_t id = le32toh(entry.e_id);
    switch (le16toh(entry.e_tag)) {
      case ACL_USER:
        if (!trust.User(id)) {
          return "writable by uid " + std::to_string(id) + " through its ACL";
        }
        break;
      case ACL_GROUP_OBJ:
        if (!trust.Group(info.st_gid)) {
          return "writable by group " + std::to_string(info.st_gid);
        }
        break;
      case ACL_GROUP:
        if (!trust.Group(id)) {
          return "writable by group " + std::to_string(id) + " through its ACL";
        }
        break;
      default:  // the owner, the mask, others: judged by the mode
        break;
    }
  }
  return "";
}

// DistrustReason's rule, with the users and groups that trust names.
std::string DistrustReasonUnder(int fd, const struct stat& info, const Trust& trust) {
  if (!trust.User(info.st_uid)) {
    return "owned by uid " + std::to_string(info.st_uid);
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return "writable by others";
  }
  if ((info.st_mode & S_IWGRP) != 0) {
    return AclDistrustReason(fd, info, trust);
  }
  return "";
}

// Why someone untrusted may rename names in the directory open as fd,
// whose status is info, or "". In a sticky directory only the owner of a
// name, the directory's owner and root may rename or remove it: with a
// trusted owner, nobody else can move a name of root's there (/tmp's case).
std::string RenameDistrust(int fd, const struct stat& info, const Trust& trust) {
  if ((info.st_mode & S_ISVTX) != 0 && trust.User(info.st_uid)) {
    return "";
  }
  return DistrustReasonUnder(fd, info, trust);
}

// The path of the directory open as fd, for a report: what
// /proc/self/fd says it is now, or its inode where that cannot be read.
std::string NameOfDirectory(int fd, const struct stat& info) {
  const std::string link = fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
  char name[kLinkTargetSize];
  const ssize_t length = readlink(link.c_str(), name, sizeof name);
  if (length > 0 && static_cast<size_t>(length) < sizeof name) {
    return std::string(name, static_cast<size_t>(length));
  }
  return "inode " + std::to_string(info.st_ino);
}

bool Contains(const TrustedDirectories* trusted, const struct stat& info) {
  if (trusted == nullptr) {
    return false;
  }
  for (const auto& [device, inode] : *trusted) {
    if (device == info.st_dev && inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

void ReportRefusedLink(const char* path, const std::string& reason,
                       const char* syslogIdentity) {
  if (syslogIdentity == nullptr) {
    return;
  }
  const std::string report = std::string("symbolic link not followed: ") + path + ": " + reason;
  SendReport(syslogIdentity, LOG_ERR, report.c_str());
}

// Opens name in directory at as a place on the way: a directory to go
// through, or a link to read, never followed.
int OpenPlace(int at, const char* name) {
  return OpenAtRetryingInterrupts(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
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
class Walk {
public:
  // A walk of the names of path that starts in base (borrowed) and has
  // already followed linksFollowed links; the directories of links it
  // follows are judged with otherOwner, adding to trusted.
  Walk(const char* path, const char* syslogIdentity, int base, int linksFollowed,
       const OtherTrustedOwner& otherOwner, TrustedDirectories& trusted)
      : m_path(path), m_syslogIdentity(syslogIdentity), m_base(base),
        m_linksFollowed(linksFollowed), m_otherOwner(otherOwner), m_trusted(trusted) {}

  // Goes through the pending names. With openLast, the last name is opened
  // with it and its result returned; without, every name is a directory,
  // the last one is held, and 0 is returned. -1 with errno on failure.
  int Run(std::vector<std::string> names, const OpenLastName* openLast);

  bool StartAtRoot() {
    m_directory.Reset(OpenPlace(AT_FDCWD, "/"));
    return m_directory.IsOpen();
  }
  int At() const { return m_directory.IsOpen() ? m_directory.Get() : m_base; }
  Descriptor TakeDirectory() { return std::move(m_directory); }
  int LinksFollowed() const { return m_linksFollowed; }
  // The whole-path rule's first reason against a directory of a link
  // followed, or of the directory where the last name opened after one.
  const std::string& Distrust() const { return m_distrust; }

private:
  bool FollowLink(int link, const struct stat& info);
  void Judge(int directory);

  const char* m_path;            // as the caller gave it, for the report
  const char* m_syslogIdentity;  // null: refusals are not reported
  std::vector<std::string> m_pending;
  int m_base;              // where the walk started; borrowed
  Descriptor m_directory;  // the directory reached, once the walk left m_base
  int m_linksFollowed;
  bool m_followedAny = false;
  const OtherTrustedOwner& m_otherOwner;
  TrustedDirectories& m_trusted;
  std::string m_distrust;
};

// A link's target is only as safe as the path to the link: root's own link
// in root's own directory, brought to the path by a rename one level up,
// leads wherever it led before.
void Walk::Judge(int directory) {
  if (m_distrust.empty()) {
    m_distrust = PathDistrust(directory, m_otherOwner, &m_trusted);
  }
}

// Follows the link held open as link, whose fstat is info and which lies
// in the directory reached (At()), when the link rule allows: its
// target's names come next, from the root for an absolute target,
// otherwise from the directory that holds the link. The target is read
// from the link that was checked.
bool Walk::FollowLink(int link, const struct stat& info) {
  const std::string distrust = LinkDistrust(info, At());
  if (!distrust.empty()) {
    ReportRefusedLink(m_path, distrust, m_syslogIdentity);
    errno = ELOOP;
    return false;
  }
  if (m_linksFollowed == kMaxLinksFollowed) {
    errno = ELOOP;
    return false;
  }
  Judge(At());
  ++m_linksFollowed;
  m_followedAny = true;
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
  if (target[0] == '/' && !StartAtRoot()) {
    return false;
  }
  PutInFront(m_pending, std::string(target, static_cast<size_t>(length)));
  return true;
}

// Letting the kernel resolve the names would follow any link, whoever made
// it; checking a path first and opening it afterwards would let another
// user swap a link in between. So every name is opened on its own, inside
// the directory held open from the step before.
int Walk::Run(std::vector<std::string> names, const OpenLastName* openLast) {
  m_pending = std::move(names);
  while (!m_pending.empty()) {
    const std::string name = std::move(m_pending.back());
    m_pending.pop_back();
    const bool last = openLast != nullptr && m_pending.empty();
    if (last) {
      const int fd = (*openLast)(At(), name.c_str());
      if (fd >= 0 && m_followedAny) {
        Judge(At());
      }
      if (fd >= 0 || errno != ELOOP) {
        return fd;
      }
    }
    Descriptor place(OpenPlace(At(), name.c_str()));
    struct stat info;
    if (!place.IsOpen() || fstat(place.Get(), &info) != 0) {
      if (last) {
        errno = ELOOP;  // the link that the last open met is gone: still refused
      }
      return -1;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!FollowLink(place.Get(), info)) {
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
    m_directory = std::move(place);
  }
  return 0;
}

// The directory part without links, resolved by the kernel in one call.
// Returns the descriptor, or -1 with errno: ELOOP when a link is on the
// way, ENOSYS (or another refusal of the call itself) where the kernel has
// no openat2.
int OpenDirectoryWithoutLinks(int base, const std::string& directory) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(RetryInterrupted(
      [&] { return syscall(SYS_openat2, base, directory.c_str(), &how, sizeof how); }));
}

// Whether a failure of openat2 says nothing about the path: the kernel or
// a sandbox refused the call itself, and the walk must decide.
bool OpenAt2Refused(int error) {
  return error == ELOOP || error == ENOSYS || error == EPERM || error == E2BIG ||
         error == EINVAL || error == EAGAIN;
}

}  // namespace

// A user's own private group under umask 002 stays trusted.
std::string DistrustReason(int fd, const struct stat& info) {
  return DistrustReasonUnder(fd, info, Trust{});
}

std::string DirectoryDistrust(int directory) {
  struct stat info;
  if (fstatat(directory, "", &info, AT_EMPTY_PATH) != 0) {
    return "in a directory that cannot be examined: error " + std::to_string(errno);
  }
  const std::string reason = RenameDistrust(directory, info, Trust{});
  if (reason.empty()) {
    return "";
  }
  if (reason.rfind(kAclUnreadable, 0) == 0) {
    return "in a directory whose access ACL is unreadable: error " +
           reason.substr(sizeof kAclUnreadable - 1);
  }
  return "in a directory " + reason;
}

// Root's links and the effective user's own are the administrator's
// arrangement; anyone else's may point wherever its owner likes. A second
// name is refused as well: where users may hard-link files they do not
// own (fs.protected_hardlinks=0), anyone can give one of root's links a
// name in a shared directory. And where another user may rename names in
// the link's directory, the link at the name may be root's own brought in
// from elsewhere, pointing wherever it pointed there.
std::string LinkDistrust(const struct stat& link, int directory) {
  if (!Trust{}.User(link.st_uid)) {
    return "owned by uid " + std::to_string(link.st_uid);
  }
  if (link.st_nlink > 1) {
    return std::to_string(link.st_nlink) + " names";
  }
  return DirectoryDistrust(directory);
}

std::string PathDistrust(int directory, const OtherTrustedOwner& otherOwner,
                         TrustedDirectories* trusted, int* examineError) {
  const Trust trust{&otherOwner};
  // The directories of this climb count as judged only once every one up
  // to the root has passed: one that passed below a refused one proves
  // nothing about its ancestors.
  TrustedDirectories passed;
  const auto cannotExamine = [examineError](const std::string& what, int error) {
    if (examineError != nullptr) {
      *examineError = error;
    }
    return what + ": cannot be examined: error " + std::to_string(error);
  };
  const auto trustedUpToHere = [&passed, trusted] {
    if (trusted != nullptr) {
      trusted->insert(trusted->end(), passed.begin(), passed.end());
    }
    return std::string();
  };
  struct stat root;
  if (fstatat(AT_FDCWD, "/", &root, 0) != 0) {
    return cannotExamine("/", errno);
  }
  Descriptor ancestor;  // the directory reached above the first, once the climb left it
  int at = directory;
  for (int level = 0; level < kMaxLevels; ++level) {
    struct stat info {};
    if (fstatat(at, "", &info, AT_EMPTY_PATH) != 0) {
      const int error = errno;
      return cannotExamine(NameOfDirectory(at, info), error);
    }
    if (Contains(trusted, info)) {
      return trustedUpToHere();
    }
    const std::string reason = RenameDistrust(at, info, trust);
    if (!reason.empty()) {
      return NameOfDirectory(at, info) + ": " + reason;
    }
    passed.emplace_back(info.st_dev, info.st_ino);
    if (SameFile(info, root)) {
      return trustedUpToHere();
    }
    Descriptor parent(OpenAtRetryingInterrupts(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsOpen()) {
      const int error = errno;
      return cannotExamine(NameOfDirectory(at, info) + "/..", error);
    }
    ancestor = std::move(parent);
    at = ancestor.Get();
  }
  return cannotExamine(NameOfDirectory(at, root), ELOOP);
}

const std::string& HeldPathDistrust(HeldName& held) {
  if (!held.pathDistrust) {
    held.pathDistrust =
        PathDistrust(held.At(), held.otherOwner, &held.trusted, &held.pathExamineError);
  }
  return *held.pathDistrust;
}

int OpenAtRetryingInterrupts(int directory, const char* name, int flags, mode_t mode) {
  return RetryInterrupted([&] { return openat(directory, name, flags, mode); });
}

bool HoldDirectoryOf(int base, const char* path, const char* syslogIdentity, HeldName& held,
                     OtherTrustedOwner otherOwner) {
  if (*path == '\0') {
    errno = ENOENT;
    return false;
  }
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  held = HeldName();
  held.base = base;
  held.otherOwner = std::move(otherOwner);
  // "logs/" names the directory logs itself: its last name is ".".
  held.name = slash == std::string::npos ? whole
              : slash + 1 == whole.size() ? "."
                                          : whole.substr(slash + 1);
  const size_t end = slash == std::string::npos ? std::string::npos
                                                : whole.find_last_not_of('/', slash);
  std::string directory = end == std::string::npos ? "/" : whole.substr(0, end + 1);
  // base is held already: "app.log" and "./log.ini" cost no call before
  // the open.
  if (slash == std::string::npos || directory == ".") {
    return true;
  }

  const int fd = OpenDirectoryWithoutLinks(base, directory);
  if (fd >= 0) {
    held.directory.Reset(fd);
    return true;
  }
  if (!OpenAt2Refused(errno)) {
    return false;
  }
  Walk walk(path, syslogIdentity, base, 0, held.otherOwner, held.trusted);
  if (directory[0] == '/' && !walk.StartAtRoot()) {
    return false;
  }
  std::vector<std::string> names;
  PutInFront(names, directory);
  if (walk.Run(std::move(names), nullptr) != 0) {
    return false;
  }
  held.directory = walk.TakeDirectory();
  held.linksFollowed = walk.LinksFollowed();
  if (!walk.Distrust().empty()) {
    held.pathDistrust = walk.Distrust();
  }
  return true;
}

int OpenHeldName(HeldName& held, const char* path, const char* syslogIdentity,
                 const OpenLastName& openLast, std::string& linkDistrust) {
  Walk walk(path, syslogIdentity, held.At(), held.linksFollowed, held.otherOwner, held.trusted);
  const int fd = walk.Run({held.name}, &openLast);
  linkDistrust = walk.Distrust();
  return fd;
}
