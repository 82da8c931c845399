#include "common/file_utils.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/file_utils_detail.h"
#include "common/safe_string.h"

using file_utils_detail::kBufferSize;

namespace {

// The running executable, read from its /proc link, cut to the buffer.
// The link is read whole first: readlink given the caller's size - 1 would
// fail for size 1 (a length of 0 is EINVAL) and leave the buffer
// unterminated. /proc/self names the caller even where /proc belongs to
// another pid namespace, in which getpid() would name some other process.
int64_t FindExecutablePath(char* buffer, size_t size) {
  char target[kBufferSize] = {};
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0) {
    return 0;
  }
  SafeCopyCount(buffer, size, target, SAFE_TRUNCATE);
  return static_cast<int64_t>(strlen(buffer));
}

// Whether map is the running executable's, the first object the loader
// mapped; for it the loader reports argv[0] as the file name, which the
// caller of exec chose freely.
bool IsMainProgram(const link_map* map) {
  void* const main = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (main == nullptr) {
    return false;
  }
  link_map* mainMap = nullptr;
  const bool found = dlinfo(main, RTLD_DI_LINKMAP, &mainMap) == 0 && mainMap == map;
  dlclose(main);
  return found;
}

// The file of the loaded object that holds address, cut to the buffer.
int64_t FindObjectPath(const void* address, char* buffer, size_t size) {
  Dl_info info{};
  info.dli_fname = nullptr;
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr) {
    return 0;
  }
  if (map != nullptr && IsMainProgram(map)) {
    return FindExecutablePath(buffer, size);
  }
  SafeCopyCount(buffer, size, info.dli_fname, SAFE_TRUNCATE);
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
