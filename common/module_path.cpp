#include "common/file_utils.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/file_utils_detail.h"
#include "common/safe_string.h"

using file_utils_detail::kBufferSize;

namespace {

// The file of the loaded object that holds address, cut to the buffer.
int64_t FindObjectPath(const void* address, char* buffer, size_t size) {
  Dl_info info{};
  info.dli_fname = nullptr;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    return 0;
  }
  SafeCopyCount(buffer, size, info.dli_fname, SAFE_TRUNCATE);
  return static_cast<int64_t>(strlen(buffer));
}

// The running executable, read from its /proc link, cut to the buffer.
// The link is read whole first: readlink given the caller's size - 1 would
// fail for size 1 (a length of 0 is EINVAL) and leave the buffer
// unterminated.
int64_t FindExecutablePath(char* buffer, size_t size) {
  char link[32] = {};
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
  char target[kBufferSize] = {};
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) {
    return 0;
  }
  SafeCopyCount(buffer, size, target, SAFE_TRUNCATE);
  return static_cast<int64_t>(strlen(buffer));
}

}  // namespace

int64_t FindModulePath(const void* address, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  return address != nullptr ? FindObjectPath(address, buffer, size)
                            : FindExecutablePath(buffer, size);
}
