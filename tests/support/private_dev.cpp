#include "tests/support/private_dev.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/scoped_mount.h"

namespace test_support {

namespace {

std::string Failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Puts a stand-in for /dev/<name> into staging: the entry itself bound over
// an empty file or directory of the same kind, or a copy of a symbolic link.
// An entry that vanished meanwhile is left out.
std::string CarryOver(const std::string& name, const std::string& staging) {
  const std::string source = "/dev/" + name;
  const std::string target = staging + "/" + name;
  struct stat entry;
  if (lstat(source.c_str(), &entry) != 0) {
    return errno == ENOENT ? "" : Failure("lstat " + source);
  }
  if (S_ISLNK(entry.st_mode)) {
    std::vector<char> link(static_cast<size_t>(entry.st_size) + 2);
    const ssize_t length = readlink(source.c_str(), link.data(), link.size() - 1);
    if (length < 0 || symlink(std::string(link.data(), static_cast<size_t>(length)).c_str(),
                              target.c_str()) != 0) {
      return Failure("copying the link " + source);
    }
    return "";
  }
  if (S_ISDIR(entry.st_mode)) {
    if (mkdir(target.c_str(), entry.st_mode & 07777) != 0) {
      return Failure("mkdir " + target);
    }
  } else {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      return Failure("creating " + target);
    }
    close(fd);
  }
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return errno == ENOENT ? "" : Failure("binding " + source);
  }
  return "";
}

// Mounts a tmpfs at staging, its root owned by owner, fills it with the
// entries of /dev and moves it over /dev; "" on success, else why not.
std::string BuildAndMove(const std::string& staging, uid_t owner) {
  const std::string options =
      "mode=0755,uid=" + std::to_string(owner) + ",gid=" + std::to_string(owner);
  if (mount("tmpfs", staging.c_str(), "tmpfs", MS_NOSUID, options.c_str()) != 0) {
    return Failure("mounting a tmpfs at " + staging);
  }
  std::string failure;
  if (const std::unique_ptr<DIR, int (*)(DIR*)> dev(opendir("/dev"), closedir); !dev) {
    failure = Failure("opendir /dev");
  } else {
    while (const dirent* entry = readdir(dev.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "log") {
        failure = CarryOver(name, staging);
      }
      if (!failure.empty()) {
        break;
      }
    }
  }
  if (failure.empty() && mount(staging.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0) {
    failure = Failure("moving the private /dev into place");
  }
  if (!failure.empty()) {
    umount2(staging.c_str(), MNT_DETACH);
  }
  return failure;
}

// Whether /dev is a private one that root made for this very user
// (EnterPrivateDevFor) before the process gave up root: a tmpfs whose root
// the user owns. The machine's /dev is root's.
bool InheritedPrivateDev() {
  struct statfs fileSystem;
  struct stat root;
  return statfs("/dev", &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC &&
         stat("/dev", &root) == 0 && root.st_uid == geteuid();
}

// "" once the private /dev, its root owned by owner, is in place, else why
// not.
std::string MakePrivateDev(uid_t owner) {
  if (geteuid() != 0) {
    return InheritedPrivateDev() ? "" : "a /dev of its own needs root";
  }
  std::string whyNot;
  if (!EnterPrivateMountNamespace(&whyNot)) {
    return whyNot;
  }
  char staging[] = "/tmp/logtool-dev-XXXXXX";
  if (mkdtemp(staging) == nullptr) {
    return Failure("mkdtemp");
  }
  const std::string failure = BuildAndMove(staging, owner);
  // Empty again, whether its mount moved away or was undone.
  rmdir(staging);
  return failure;
}

}  // namespace

bool EnterPrivateDevFor(uid_t owner, std::string* whyNot) {
  static const std::string failure = MakePrivateDev(owner);
  if (!failure.empty()) {
    *whyNot = "no private /dev: " + failure;
  }
  return failure.empty();
}

bool EnterPrivateDev(std::string* whyNot) {
  return EnterPrivateDevFor(geteuid(), whyNot);
}

}  // namespace test_support
