#include "common/file_utils.h"

#include <cstring>

#include "common/file_utils_detail.h"

namespace {

// The string joins for both character types.
template <typename CharT>
int AppendPathString(std::basic_string<CharT>& directory, size_t maxLength,
                     const std::basic_string<CharT>& name) {
  if (directory.empty()) {
    if (name.size() >= maxLength) {
      return 0;
    }
    directory = name;
    return 1;
  }
  if (directory.back() != CharT('/')) {
    directory.push_back(CharT('/'));
  }
  if (directory.size() + name.size() >= maxLength) {
    directory.clear();
    return 0;
  }
  directory += name;
  return 1;
}

}  // namespace

int AppendPath(char* directory, size_t size, const char* name) {
  if (directory == nullptr || name == nullptr || size == 0) {
    return 0;
  }
  size_t length = strnlen(directory, size);
  if (length == size) {
    directory[0] = '\0';
    return 0;
  }
  if (length > 0 && directory[length - 1] != '/' && length < size - 1) {
    directory[length++] = '/';
    directory[length] = '\0';
  }
  const size_t nameLength = strlen(name);
  if (nameLength >= size - length) {
    directory[0] = '\0';
    return 0;
  }
  memcpy(directory + length, name, nameLength + 1);
  return 1;
}

int AppendPath(char* directory, const char* name) {
  return AppendPath(directory, file_utils_detail::kBufferSize, name);
}

int AppendPath(std::string& directory, size_t maxLength, const std::string& name) {
  return AppendPathString(directory, maxLength, name);
}

int AppendPath(std::wstring& directory, size_t maxLength, const std::wstring& name) {
  return AppendPathString(directory, maxLength, name);
}
