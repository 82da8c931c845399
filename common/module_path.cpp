#include "common/file_utils.h"

#include <dlfcn.h>
#include <unistd.h>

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

// The running executable, read from its /proc link; readlink cuts a longer
// path to the buffer and does not terminate it.
int64_t FindExecutablePath(char* buffer, size_t size) {
  char link[kBufferSize] = {};
  snprintf(link, kBufferSize - 1, "/proc/%d/exe", static_cast<int>(getpid()));
  const ssize_t length = readlink(link, buffer, size - 1);
  if (length < 0) {
    return 0;
  }
  buffer[length] = '\0';
  return length;
}

}  // namespace

int64_t FindModulePath(const void* address, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    return 0;
  }
  return address != nullptr ? FindObjectPath(address, buffer, size)
                            : FindExecutablePath(buffer, size);
}
