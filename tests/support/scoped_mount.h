// Mounts that tests make to meet real failures and states without touching
// the machine: a small tmpfs to fill up, a file bound over itself, which
// rename refuses, and a file bound over another. Other test
// helpers are listed in tests/support/test_support.h.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace test_support {

// Moves this process into a mount namespace of its own (once; later calls
// only report), so that mounts made afterwards, by it or by the children
// it starts, vanish with it. False with whyNot set when that is refused.
bool EnterPrivateMountNamespace(std::string* whyNot);

class ScopedMount {
public:
  // Mounts a tmpfs of sizeBytes at directory, its root root's, sticky and
  // writable by everybody (as /tmp). The first mount moves this
  // process into a private mount namespace, so nothing is left mounted on
  // the machine even if the test dies; children started afterwards share
  // the namespace. Returns null and sets whyNot when it cannot mount (not
  // root, or a container that forbids it).
  static std::unique_ptr<ScopedMount> Tmpfs(const std::string& directory, size_t sizeBytes,
                                            std::string* whyNot);
  // Binds path over itself: the file stays as it is, but as a mount point
  // it cannot be renamed (EBUSY). Same namespace and failure rules.
  static std::unique_ptr<ScopedMount> BindOverItself(const std::string& path,
                                                     std::string* whyNot);
  // Binds source over target: target shows what source holds, in this
  // process's mount namespace alone (a copy of /etc/passwd with one more
  // user, say). Same namespace and failure rules.
  static std::unique_ptr<ScopedMount> BindOver(const std::string& source,
                                               const std::string& target, std::string* whyNot);
  // Lays a writable layer over directory, in this process's mount
  // namespace alone: what a test writes there (/etc/log.ini, say) goes
  // into scratch, and the machine's directory is left as it is. scratch is
  // an empty directory on a file system that takes an overlay's upper layer
  // (a tmpfs of Tmpfs); its subdirectories upper and work are made here,
  // mode 0755, which the directory's top shows. Same namespace and failure
  // rules.
  static std::unique_ptr<ScopedMount> Overlay(const std::string& directory,
                                              const std::string& scratch, std::string* whyNot);
  // Unmounts unless Unmount already did.
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  // Unmounts now; true on success.
  bool Unmount();

  // Only the factories make mounts; the key keeps others from doing so.
  struct Key {
    explicit Key() = default;
  };
  ScopedMount(Key, std::string target) : m_target(std::move(target)) {}

private:
  std::string m_target;  // empty once unmounted
};

// Creates path and writes zeros into it until the device is full, then
// gives back the last freeBytes, so that exactly that much space is left
// (tmpfs fills whole pages, so give back multiples of the page size).
// Throws std::runtime_error when the device does not fill up.
void FillDevice(const std::string& path, off_t freeBytes);

}  // namespace test_support
