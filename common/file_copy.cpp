#include "common/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "common/file_utils_detail.h"

namespace {

// Writes all of count bytes, going on after partial writes; false when any
// part could not be written. A write that accepts nothing would repeat
// forever, so it counts as a failure like an error does.
bool WriteCompletely(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = RetryInterrupted([&] { return write(fd, data, count); });
    if (written <= 0) {
      return false;
    }
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Copies from the current offsets to the end of the source through buffer,
// which holds file_utils_detail::kBufferSize bytes.
bool CopyContent(int source, int target, char* buffer) {
  for (;;) {
    const ssize_t count =
        RetryInterrupted([&] { return read(source, buffer, file_utils_detail::kBufferSize); });
    if (count == 0) {
      return true;
    }
    if (count < 0 || !WriteCompletely(target, buffer, static_cast<size_t>(count))) {
      return false;
    }
  }
}

}  // namespace

int CopyFile(const char* source, const char* target, int noOverwrite) {
  if (noOverwrite == 1 && access(target, F_OK) == 0) {
    return 0;
  }
  struct stat64 sourceAttributes {};
  if (stat64(source, &sourceAttributes) != 0) {
    return 0;
  }
  // Taken before anything is opened: running out of memory after the
  // target was truncated would leave it empty.
  const boost::shared_array<char> buffer = file_utils_detail::MakeZeroedBuffer();
  // Declared source first so that the target closes first.
  const Descriptor sourceFd(open64(source, O_RDONLY));
  if (!sourceFd.IsOpen()) {
    return 0;
  }
  // Without overwriting, the create is exclusive: a target made since the
  // check above is left alone, and a dangling link there is not followed.
  const int exclusive = noOverwrite == 1 ? O_EXCL : 0;
  const Descriptor targetFd(
      open64(target, O_WRONLY | O_CREAT | exclusive, sourceAttributes.st_mode));
  if (!targetFd.IsOpen()) {
    return 0;
  }
  // The target is opened without O_TRUNC: when it is the source itself,
  // truncating would destroy the data to be copied.
  struct stat64 targetAttributes {};
  if (fstat64(targetFd.Get(), &targetAttributes) != 0) {
    return 0;
  }
  if (SameFile(targetAttributes, sourceAttributes)) {
    errno = EINVAL;
    return 0;
  }
  if (noOverwrite != 1) {
    fchmod(targetFd.Get(), sourceAttributes.st_mode);
  }
  // A longer old target would otherwise keep its bytes past the copy.
  if (S_ISREG(targetAttributes.st_mode) && ftruncate64(targetFd.Get(), 0) != 0) {
    return 0;
  }
  return CopyContent(sourceFd.Get(), targetFd.Get(), buffer.get()) ? 1 : 0;
}
