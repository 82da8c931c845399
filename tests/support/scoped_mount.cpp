#include "tests/support/scoped_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace test_support {

bool EnterPrivateMountNamespace(std::string* whyNot) {
  static const int error = [] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return errno;
    }
    return 0;
  }();
  if (error != 0) {
    *whyNot = std::string("cannot enter a private mount namespace: ") + std::strerror(error);
  }
  return error == 0;
}

namespace {

std::unique_ptr<ScopedMount> Mount(const char* source, const std::string& target,
                                   const char* type, unsigned long flags, const char* options,
                                   std::string* whyNot) {
  if (geteuid() != 0) {
    *whyNot = "mounting needs root";
    return nullptr;
  }
  if (!EnterPrivateMountNamespace(whyNot)) {
    return nullptr;
  }
  if (mount(source, target.c_str(), type, flags, options) != 0) {
    *whyNot = "cannot mount at " + target + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<ScopedMount>(ScopedMount::Key(), target);
}

}  // namespace

std::unique_ptr<ScopedMount> ScopedMount::Tmpfs(const std::string& directory, size_t sizeBytes,
                                                std::string* whyNot) {
  // Anyone may write there, as in /tmp, and nobody may rename another's
  // names: a log file below it is trusted.
  const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=1777";
  return Mount("tmpfs", directory, "tmpfs", 0, options.c_str(), whyNot);
}

std::unique_ptr<ScopedMount> ScopedMount::BindOverItself(const std::string& path,
                                                         std::string* whyNot) {
  return Mount(path.c_str(), path, nullptr, MS_BIND, nullptr, whyNot);
}

std::unique_ptr<ScopedMount> ScopedMount::BindOver(const std::string& source,
                                                   const std::string& target,
                                                   std::string* whyNot) {
  return Mount(source.c_str(), target, nullptr, MS_BIND, nullptr, whyNot);
}

std::unique_ptr<ScopedMount> ScopedMount::Overlay(const std::string& directory,
                                                  const std::string& scratch,
                                                  std::string* whyNot) {
  const std::string upper = scratch + "/upper";
  const std::string work = scratch + "/work";
  for (const std::string& made : {upper, work}) {
    if (mkdir(made.c_str(), 0755) != 0 || chmod(made.c_str(), 0755) != 0) {
      *whyNot = "cannot make " + made + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  const std::string options = "lowerdir=" + directory + ",upperdir=" + upper + ",workdir=" + work;
  return Mount("overlay", directory, "overlay", 0, options.c_str(), whyNot);
}

ScopedMount::~ScopedMount() {
  Unmount();
}

bool ScopedMount::Unmount() {
  if (m_target.empty()) {
    return true;
  }
  const bool unmounted = umount2(m_target.c_str(), MNT_DETACH) == 0;
  m_target.clear();
  return unmounted;
}

void FillDevice(const std::string& path, off_t freeBytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  }
  const std::vector<char> zeros(65536);
  off_t size = 0;
  int error = 0;
  for (;;) {
    const ssize_t written = write(fd, zeros.data(), zeros.size());
    if (written < 0) {
      error = errno;
      break;
    }
    size += written;
  }
  const bool shrunk = ftruncate(fd, size - freeBytes) == 0;
  close(fd);
  if (error != ENOSPC || !shrunk) {
    throw std::runtime_error(path + " did not fill the device: " + std::strerror(error));
  }
}

}  // namespace test_support
