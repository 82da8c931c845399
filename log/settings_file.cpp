#include "log/settings_file.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "log/descriptor.h"
#include "log/log_constants.h"
#include "log/log_file.h"
#include "log/system_log.h"

namespace {

// The access ACL is read as the extended attribute the kernel keeps it in,
// not through libacl: log-tool runs once per record and loads the C
// library alone at start-up, and libacl would add a shared library to
// every run for one fgetxattr that the common file (root's, mode 0644)
// never even needs. The format is the kernel's stable one
// (linux/posix_acl_xattr.h): a version word, then entries of tag,
// permissions and id, little-endian.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
// Entries read at most; an ACL that needs more is not judged, and the file
// is passed over.
constexpr size_t kMaxAclEntries = 64;

bool IsTrustedUser(uint32_t uid) {
  return uid == 0 || uid == geteuid();
}

bool IsTrustedGroup(uint32_t gid) {
  return gid == 0 || gid == getegid();
}

// Who but the trusted may write the file through its access ACL, as a
// reason, or "" when nobody. The group-class bits of the mode are the ACL's
// mask, and the caller has seen that they grant write, so every entry's
// write permission counts as it stands. Without an ACL the owning group
// is judged by the mode.
std::string AclDistrustReason(int fd, const struct stat& info) {
  unsigned char buffer[sizeof(posix_acl_xattr_header) +
                       kMaxAclEntries * sizeof(posix_acl_xattr_entry)];
  const ssize_t size = fgetxattr(fd, kAccessAclAttribute, buffer, sizeof buffer);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP) {  // no ACL, or a file system without them
      return IsTrustedGroup(info.st_gid) ? "" : "writable by group " + std::to_string(info.st_gid);
    }
    return "access ACL unreadable: error " + std::to_string(errno);
  }
  posix_acl_xattr_header header;
  if (static_cast<size_t>(size) < sizeof header ||
      (static_cast<size_t>(size) - sizeof header) % sizeof(posix_acl_xattr_entry) != 0) {
    return "access ACL unreadable: error " + std::to_string(EINVAL);
  }
  std::memcpy(&header, buffer, sizeof header);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) {
    return "access ACL unreadable: error " + std::to_string(EINVAL);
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
        if (!IsTrustedUser(id)) {
          return "writable by uid " + std::to_string(id) + " through its ACL";
        }
        break;
      case ACL_GROUP_OBJ:
        if (!IsTrustedGroup(info.st_gid)) {
          return "writable by group " + std::to_string(info.st_gid);
        }
        break;
      case ACL_GROUP:
        if (!IsTrustedGroup(id)) {
          return "writable by group " + std::to_string(id) + " through its ACL";
        }
        break;
      default:  // the owner, the mask, others: judged by the mode
        break;
    }
  }
  return "";
}

// Reports a passed-over settings file once per process: log.ini is read
// again at every rotation, and a long-running writer would otherwise repeat
// the same warning each time.
void ReportDistrustOnce(const char* path, const struct stat& info, const std::string& reason) {
  static std::mutex reportedLock;
  static std::set<std::pair<dev_t, ino_t>> reported;
  {
    const std::lock_guard<std::mutex> hold(reportedLock);
    if (!reported.insert({info.st_dev, info.st_ino}).second) {
      return;
    }
  }
  const std::string report = std::string("log.ini passed over: ") + path + ": " + reason;
  SendToSystemLog(DEFAULT_SYSLOG_IDENTITY, LOG_WARNING, report.c_str());
}

// Reads the regular file open as fd, of size bytes when it was opened,
// into content: one read asks for a byte more than that, so that a file
// that has not grown needs no second call to find its end. False when a
// read fails.
bool ReadWhole(int fd, size_t size, std::string& content) {
  content.resize(size + 1);
  size_t done = 0;
  for (;;) {
    const ssize_t got = read(fd, content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    done += static_cast<size_t>(got);
    if (done < content.size()) {
      content.resize(done);
      return true;
    }
    content.resize(content.size() * 2);
  }
}

// Reads the candidate into ini; true when it loaded. Only a regular file
// counts: opening a FIFO would wait for a writer and hold the process
// before its first record, a directory makes the reader ask for a buffer
// as large as the directory's seek end (2^63 bytes on ext4), and a device
// is nobody's settings. The open follows the log file's link rule
// (log/log_file.h), so another user's link is not even opened, nor a file
// with a second name (where fs.protected_hardlinks is 0, anyone may give
// root's log.ini of another place a name in a directory of theirs, where
// its relative LogFilePath names a file of their choosing), and never
// waits. A file that may not be trusted is passed over the same way, and
// the system log is told why; it is judged on the open descriptor, so the
// file judged is the file read.
bool LoadIniFile(CSimpleIniA& ini, int startDirectory, const char* path) {
  HeldName held;
  struct stat info;
  const int fd = HoldDirectoryOf(startDirectory, path, DEFAULT_SYSLOG_IDENTITY, held)
                     ? OpenLogName(held, O_RDONLY, path, DEFAULT_SYSLOG_IDENTITY, info)
                     : -1;
  if (fd < 0) {
    return false;
  }
  const Descriptor file(fd);
  if (!S_ISREG(info.st_mode)) {
    return false;
  }
  const std::string distrust = DistrustReason(fd, info);
  if (!distrust.empty()) {
    try {
      ReportDistrustOnce(path, info, distrust);
    } catch (...) {  // no memory for the report: the file is passed over all the same
    }
    return false;
  }
  std::string content;
  return ReadWhole(fd, static_cast<size_t>(info.st_size), content) &&
         ini.LoadData(content.data(), content.size()) >= 0;
}

}  // namespace

// A user's own private group under umask 002 stays trusted.
std::string DistrustReason(int fd, const struct stat& info) {
  if (!IsTrustedUser(info.st_uid)) {
    return "owned by uid " + std::to_string(info.st_uid);
  }
  if ((info.st_mode & S_IWOTH) != 0) {
    return "writable by others";
  }
  if ((info.st_mode & S_IWGRP) != 0) {
    return AclDistrustReason(fd, info);
  }
  return "";
}

void LoadSettingsFile(CSimpleIniA& ini, int startDirectory) {
  for (const char* directory : INI_FILE_SEARCH_ORDER) {
    const std::string candidate = std::string(directory) + "/" + INI_FILE_NAME;
    if (LoadIniFile(ini, startDirectory, candidate.c_str())) {
      return;
    }
  }
}
