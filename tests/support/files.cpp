#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      const int error = errno;
      close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
    done += static_cast<size_t>(written);
  }
  close(fd);
}

std::string ReadFile(const std::string& path, size_t offset) {
  // Plain reads: a directory fails them, where a stream would throw.
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char chunk[65536];
  for (ssize_t got; (got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset))) != 0;) {
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
    offset += static_cast<size_t>(got);
  }
  close(fd);
  return text;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::vector<std::string> ListDir(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ModeOf(const std::string& path) {
  struct stat attributes {};
  if (lstat(path.c_str(), &attributes) != 0) {
    return -1;
  }
  return static_cast<int>(attributes.st_mode & 07777);
}

long long SizeOf(const std::string& path) {
  struct stat attributes {};
  if (stat(path.c_str(), &attributes) != 0) {
    return -1;
  }
  return static_cast<long long>(attributes.st_size);
}

void CrowdDirectory(const std::string& directory, int count) {
  constexpr int kNamesPerFile = 50000;
  const int at = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    throw std::runtime_error("cannot open " + directory + ": " + std::strerror(errno));
  }
  char source[32] = {};
  for (int n = 0; n < count; ++n) {
    char name[32];
    snprintf(name, sizeof name, "unrelated-%07d", n);
    const bool first = n % kNamesPerFile == 0;
    if (first) {
      std::memcpy(source, name, sizeof name);
    }
    const int made = first ? openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                           : linkat(at, source, at, name, 0);
    if (made < 0) {
      const int error = errno;
      close(at);
      throw std::runtime_error("cannot make " + directory + "/" + name + ": " +
                               std::strerror(error));
    }
    if (first) {
      close(made);
    }
  }
  close(at);
}

}  // namespace test_support
