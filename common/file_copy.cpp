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

// Opens the target for writing. Without overwriting (noOverwrite 1) the
// create is exclusive: a target made since the caller's check is left
// alone. Otherwise an existing file, or a link to one, is opened as it is,
// and only a missing name is created, exclusively: O_CREAT alone would
// follow a dangling link and create the file it names, wherever the link's
// owner pointed it. A dangling link fails with EEXIST and nothing is made.
int OpenTarget(const char* target, int noOverwrite, mode_t mode) {
  if (noOverwrite == 1) {
    return open64(target, O_WRONLY | O_CREAT | O_EXCL, mode);
  }
  const int existing = open64(target, O_WRONLY);
  if (existing >= 0 || errno != ENOENT) {
    return existing;
  }
  const int created = open64(target, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (created >= 0 || errno != EEXIST) {
    return created;
  }
  // Either a file appeared since the first open or the name is a dangling
  // link; only the first may be written.
  const int appeared = open64(target, O_WRONLY);
  if (appeared < 0 && errno == ENOENT) {
    errno = EEXIST;
  }
  return appeared;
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
  const Descriptor targetFd(OpenTarget(target, noOverwrite, sourceAttributes.st_mode));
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
  // A longer old target would otherwise keep its bytes past the copy.
  if (S_ISREG(targetAttributes.st_mode) && ftruncate64(targetFd.Get(), 0) != 0) {
    return 0;
  }
  if (!CopyContent(sourceFd.Get(), targetFd.Get(), buffer.get())) {
    return 0;
  }
  // The mode is set after the data: a write by a process without
  // CAP_FSETID clears the set-user-ID and set-group-ID bits, so bits set
  // before it would be lost. A new target of noOverwrite 1 gets back the
  // mode it was created with.
  fchmod(targetFd.Get(), noOverwrite != 1 ? sourceAttributes.st_mode : targetAttributes.st_mode);
  return 1;
}
