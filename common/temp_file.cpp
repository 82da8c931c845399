#include "common/file_utils.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_utils_detail.h"
#include "common/safe_string.h"

namespace {

// Reports a failure the way CreateTempFile promises: no name, the error
// number in both errno and the out-parameter.
FILE* Fail(int error, std::string& path, int64_t& errorNumber) {
  path.clear();
  errorNumber = error;
  errno = error;
  return nullptr;
}

}  // namespace

FILE* CreateTempFile(const char* directory, const char* prefix, std::string& path,
                     int64_t& errorNumber) {
  char name[file_utils_detail::kBufferSize] = {};
  SafeCopy(name, sizeof name, directory);
  // A failed join empties the buffer; going on would create the file in
  // the working directory instead of the one asked for.
  if (AppendPath(name, sizeof name, prefix != nullptr ? prefix : "") == 0) {
    return Fail(ENAMETOOLONG, path, errorNumber);
  }
  SafeAppend(name, sizeof name, "XXXXXX");

  const int fd = mkstemp64(name);
  if (fd < 0) {
    return Fail(errno, path, errorNumber);
  }
  FILE* const stream = fdopen(fd, "wb+");
  if (stream == nullptr) {
    // The caller gets no name and no stream, so nothing may stay behind.
    const int error = errno;
    close(fd);
    unlink(name);
    return Fail(error, path, errorNumber);
  }
  path = name;
  return stream;
}
