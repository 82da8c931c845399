#include "log/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "log/system_log.h"

namespace {

void ReportHardLink(const char* path, nlink_t names, const char* syslogIdentity) {
  if (syslogIdentity == nullptr) {
    return;
  }
  const std::string reason = std::string("hard link not followed: ") + path + ": " +
                             std::to_string(names) + " names";
  SendReport(syslogIdentity, LOG_ERR, reason.c_str());
}

// Hands back fd, just opened, after the checks on what it is, with its
// status in info. A regular file with more than one name is refused: where
// the kernel lets users link files they do not own
// (fs.protected_hardlinks=0), another user can give a file of root's the
// log file's name, and the writer would append to, empty and re-mode that
// file. Returns fd, or -1 with errno set and fd closed.
int AcceptOpened(int fd, const char* path, const char* syslogIdentity, struct stat& info) {
  if (fstat(fd, &info) != 0) {
    const int error = errno;  // what it is cannot be told: not used
    close(fd);
    errno = error;
    return -1;
  }
  if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
    ReportHardLink(path, info.st_nlink, syslogIdentity);
    close(fd);
    errno = EMLINK;
    return -1;
  }
  return fd;
}

}  // namespace

LogFileOwner LookUpLogFileOwner(const char* ownerName) {
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  LogFileOwner owner;
  if (getpwnam_r(ownerName, &entry, scratch.data(), scratch.size(), &found) == 0 &&
      found != nullptr) {
    owner = {true, found->pw_uid, found->pw_gid};
  }
  return owner;
}

void SetLogFileOwnerAndMode(int fd, const LogFileOwner& owner) {
  if (owner.found && fchown(fd, owner.uid, owner.gid) != 0) {
    // Ignored: the file keeps its owner and stays usable.
  }
  if (fchmod(fd, LOG_FILE_MODE) != 0) {
    // Ignored: the file keeps its mode.
  }
}

int OpenLogName(const HeldName& held, int flags, const char* path, const char* syslogIdentity,
                struct stat& info, std::string* directoryDistrust) {
  const int fd = OpenHeldName(held, path, syslogIdentity, [&](int directory, const char* name) {
    const int opened =
        OpenAtRetryingInterrupts(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened >= 0 && directoryDistrust != nullptr) {
      *directoryDistrust = DirectoryDistrust(directory);
    }
    return opened;
  });
  return fd < 0 ? -1 : AcceptOpened(fd, path, syslogIdentity, info);
}

int CreateLogName(const HeldName& held, int flags, const LogFileOwner& owner) {
  const int fd = OpenAtRetryingInterrupts(held.At(), held.name.c_str(),
                                          flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          0600);
  if (fd >= 0) {
    SetLogFileOwnerAndMode(fd, owner);
  }
  return fd;
}

int OpenLogPath(int base, const char* path, int flags, const char* syslogIdentity) {
  HeldName held;
  struct stat info;
  return HoldDirectoryOf(base, path, syslogIdentity, held)
             ? OpenLogName(held, flags, path, syslogIdentity, info)
             : -1;
}
