// Helpers of the file-utility tests: running a check without root's
// override of permissions, a fixed umask, and a file's mode and size.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace file_test_support {

// The uid and gid of "nobody", which owns nothing the tests create.
inline constexpr uid_t kNobody = 65534;

// Runs check in a child process and returns its result, which must lie in
// 0..125, or -1 when the child did not exit normally with such a value.
int RunInChild(const std::function<int()>& check);

// Runs check in a child process as nobody when the process is root (so that
// permission bits apply), directly otherwise. Returns check's result, which
// must lie in 0..125, or -1 when the child could not be run as nobody.
int RunUnprivileged(const std::function<int()>& check);

// Sets the file-creation mask for the life of the object.
class ScopedUmask {
public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t m_previous;
};

// Permission bits (07777) of path itself (lstat), or -1 when lstat fails.
int ModeOf(const std::string& path);
// Size of path in bytes, or -1 when stat fails.
long long SizeOf(const std::string& path);

}  // namespace file_test_support
