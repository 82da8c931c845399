#include "common/file_utils.h"

#include <algorithm>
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
  const size_t length = strnlen(directory, size);
  const size_t separator = length > 0 && directory[length - 1] != '/' ? 1 : 0;
  // Measured once against the room after the directory and its separator;
  // length == size (no terminator) leaves no room at all.
  const size_t room = size - std::min(size, length + separator);
  const size_t nameLength = strnlen(name, room);
  if (nameLength >= room) {
    directory[0] = '\0';
    return 0;
  }
  if (separator != 0) {
    directory[length] = '/';
  }
  memcpy(directory + length + separator, name, nameLength + 1);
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
