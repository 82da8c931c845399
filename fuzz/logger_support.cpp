#include "fuzz/logger_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace fuzz_support {

namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  FUZZ_CHECK(getcwd(buffer.data(), buffer.size()) != nullptr);
  return buffer.data();
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::string pattern = CurrentDirectory() + "/fuzz-scratch-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  m_path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  Clear();
  rmdir(m_path.c_str());
}

void ScratchDirectory::Clear() const {
  const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(m_path.c_str()));
  FUZZ_CHECK(directory != nullptr);
  while (const dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      FUZZ_CHECK(unlinkat(dirfd(directory.get()), name.c_str(), 0) == 0);
    }
  }
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : m_previous(CurrentDirectory()) {
  FUZZ_CHECK(chdir(directory.c_str()) == 0);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  FUZZ_CHECK(chdir(m_previous.c_str()) == 0);
}

CapturedStdout::CapturedStdout()
    : m_file(memfd_create("fuzz-stdout", 0)), m_saved(dup(STDOUT_FILENO)) {
  FUZZ_CHECK(m_file >= 0 && m_saved >= 0);
  // Appending, the stream's writes follow each truncation.
  FUZZ_CHECK(fcntl(m_file, F_SETFL, O_APPEND) == 0);
  fflush(stdout);
  FUZZ_CHECK(dup2(m_file, STDOUT_FILENO) == STDOUT_FILENO);
}

CapturedStdout::~CapturedStdout() {
  fflush(stdout);
  dup2(m_saved, STDOUT_FILENO);
  close(m_saved);
  close(m_file);
}

std::string CapturedStdout::Take() const {
  FUZZ_CHECK(fflush(stdout) == 0);
  std::string text;
  char chunk[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(m_file, chunk, sizeof chunk, offset);
    FUZZ_CHECK(got >= 0);
    if (got == 0) {
      break;
    }
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  FUZZ_CHECK(ftruncate(m_file, 0) == 0);
  return text;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  FUZZ_CHECK(out.flush().good());
}

std::string ReadFile(const std::string& path, size_t offset) {
  // Plain reads: a directory fails them, where a stream would throw.
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return text;
  }
  char chunk[4096];
  for (ssize_t got; (got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset))) > 0;) {
    text.append(chunk, static_cast<size_t>(got));
    offset += static_cast<size_t>(got);
  }
  close(fd);
  return text;
}

bool IsRecordLine(const std::string& text, Sink sink, const char* levelName,
                  const std::string& sourceFile, int lineNo, const std::string& message) {
  static constexpr char kStampShape[] = "0000/00/00 00:00:00 +0000";
  constexpr size_t kStampLength = sizeof kStampShape - 1;
  if (text.size() < kStampLength) {
    return false;
  }
  for (size_t i = 0; i < kStampLength; ++i) {
    const char c = text[i];
    const bool matches = kStampShape[i] == '0'   ? isdigit(static_cast<unsigned char>(c)) != 0
                         : kStampShape[i] == '+' ? (c == '+' || c == '-')
                                                 : c == kStampShape[i];
    if (!matches) {
      return false;
    }
  }
  const size_t slash = sourceFile.rfind('/');
  const std::string baseName = slash == std::string::npos ? sourceFile : sourceFile.substr(slash + 1);
  const char* const format =
      sink == Sink::kLogFile ? " [%05d] [%5s] [%-25s(%3d)]\t" : " [%05d] [%5s] [%-25s(%03d)]\t";
  std::vector<char> head(baseName.size() + 128);
  snprintf(head.data(), head.size(), format, static_cast<int>(getpid()), levelName,
           baseName.c_str(), lineNo);
  return text.compare(kStampLength, std::string::npos, head.data() + message + "\n") == 0;
}

}  // namespace fuzz_support
