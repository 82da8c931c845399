#include "common/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "common/file_utils_detail.h"

using file_utils_detail::StreamPtr;

int RenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    return 0;
  }
  return rename(from, to) == 0 ? 1 : 0;
}

int RemoveFile(const char* path) { return unlink(path) == 0 ? 1 : 0; }

int MakeDirectory(const char* path) { return mkdir(path, 0755) == 0 ? 0 : -1; }

int IsFileSizeEqual(const char* path, int64_t size) {
  if (path == nullptr || access(path, R_OK) != 0) {
    return 0;
  }
  struct stat64 attributes {};
  if (stat64(path, &attributes) != 0) {
    return 0;
  }
  return static_cast<int64_t>(attributes.st_size) == size ? 1 : 0;
}

int OpenFile(FILE** stream, const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    throw std::invalid_argument("Invalid input argument");
  }
  *stream = fopen64(path, mode);
  return *stream != nullptr ? 0 : errno;
}

int HasUtf8Bom(const char* path) {
  FILE* opened = nullptr;
  OpenFile(&opened, path, "rb");
  const StreamPtr stream(opened);
  if (!stream || fseek(stream.get(), 0, SEEK_END) != 0 || ftell(stream.get()) <= 2) {
    return 0;
  }
  std::array<unsigned char, 3> head{};
  if (fseek(stream.get(), 0, SEEK_SET) != 0 ||
      fread(head.data(), 1, head.size(), stream.get()) < head.size()) {
    return 0;
  }
  return head == std::array<unsigned char, 3>{0xEF, 0xBB, 0xBF} ? 1 : 0;
}
