#include "common/file_utils.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_utils_detail.h"

namespace file_utils_detail {

uint32_t ReducePreallocationTarget(uint32_t target) {
  return static_cast<uint32_t>(static_cast<double>(target) * 0.9);
}

std::string PreallocationDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace file_utils_detail

using namespace file_utils_detail;

namespace {

// The bytes the file system lets an unprivileged user write, capped to
// 32 bits by the caller's length. False when statvfs fails.
bool CapToFreeSpace(const std::string& directory, uint32_t length, uint32_t& target) {
  struct statvfs64 fileSystem {};
  if (statvfs64(directory.c_str(), &fileSystem) != 0) {
    return false;
  }
  const uint64_t freeSpace =
      static_cast<uint64_t>(fileSystem.f_bavail) * static_cast<uint64_t>(fileSystem.f_bsize);
  target = static_cast<uint32_t>(std::min<uint64_t>(length, freeSpace));
  return true;
}

}  // namespace

int PreallocateFile(const char* path, uint32_t length, uint32_t* written) {
  if (path == nullptr || written == nullptr || length == 0) {
    return 0;
  }
  *written = 0;
  RemoveFile(path);
  uint32_t target = 0;
  if (!CapToFreeSpace(PreallocationDirectory(path), length, target)) {
    return 0;
  }
  const boost::shared_array<char> zeros = MakeZeroedBuffer();
  const StreamPtr stream(fopen64(path, "wb"));
  if (!stream) {
    return 0;
  }
  // Bytes count as written once the stream accepts them. Each chunk is
  // flushed before its outcome is judged, so the error of the last, short
  // chunk (which the stream would otherwise hold until it is closed) decides
  // the result too; flushing costs no call of its own, since a whole chunk
  // fills the stream's buffer and goes out at once. The error indicator is
  // never cleared: once set, every later chunk shrinks the target again
  // while errno still says ENOSPC, which ends the loop quickly on a full
  // disk.
  int result = 0;
  while (target > *written) {
    const size_t chunk = std::min<size_t>(target - *written, kBufferSize);
    *written += static_cast<uint32_t>(fwrite(zeros.get(), 1, chunk, stream.get()));
    fflush(stream.get());
    if (!ferror(stream.get())) {
      result = 1;
      continue;
    }
    result = 0;
    if (errno != ENOSPC) {
      break;
    }
    target = ReducePreallocationTarget(target);
    if (target <= *written) {
      if (ftruncate64(fileno(stream.get()), target) == 0) {
        *written = target;
      }
      break;
    }
  }
  return result;
}
