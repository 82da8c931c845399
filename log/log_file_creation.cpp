#include "log/log_file_creation.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "log/CCLog.h"

namespace {

constexpr mode_t kLogFileMode = 0622;  // others may append, only the owner reads

// Gives fd to WEBSERV_USERNAME when that user exists. The reentrant lookup
// keeps the logger from clobbering a lookup another thread has in hand.
void GiveToWebservUser(int fd) {
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(WEBSERV_USERNAME, &entry, scratch.data(), scratch.size(), &found) != 0 ||
      found == nullptr) {
    return;
  }
  if (fchown(fd, found->pw_uid, found->pw_gid) != 0) {
    // Ignored: the file keeps the creator as owner and stays usable.
  }
}

}  // namespace

bool CreateLogFileIfMissing(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    return false;  // already there, or not creatable: the append open reports
  }
  GiveToWebservUser(fd);
  if (fchmod(fd, kLogFileMode) != 0) {
    // Ignored: the file keeps the mode it was created with.
  }
  close(fd);
  return true;
}
