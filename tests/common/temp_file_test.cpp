// CreateTempFile: the file it makes, its naming rules and the errors it reports.
#include "common/file_utils.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using test_support::ListDir;
using test_support::ModeOf;
using test_support::ScopedChdir;
using test_support::SizeOf;
using test_support::TempDir;

constexpr int64_t kUntouched = -12345;

// Owns a stream returned by CreateTempFile.
struct StreamGuard {
  FILE* stream;
  ~StreamGuard() {
    if (stream != nullptr) {
      fclose(stream);
    }
  }
};

TEST(CreateTempFile, NewEmptyPrivateFileOpenForReadingAndWriting) {
  const TempDir dir;
  std::string path = "stale";
  int64_t errorNumber = kUntouched;
  const StreamGuard guard{CreateTempFile(dir.Path().c_str(), "job", path, errorNumber)};
  ASSERT_NE(guard.stream, nullptr);

  EXPECT_EQ(errorNumber, kUntouched);
  const std::string stem = dir / "job";
  ASSERT_EQ(path.size(), stem.size() + 6) << path;
  EXPECT_EQ(path.substr(0, stem.size()), stem);
  EXPECT_EQ(SizeOf(path), 0);
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_EQ(ftell(guard.stream), 0);

  ASSERT_EQ(fwrite("hello", 1, 5, guard.stream), 5u);
  rewind(guard.stream);
  char back[6] = {};
  EXPECT_EQ(fread(back, 1, 5, guard.stream), 5u);
  EXPECT_STREQ(back, "hello");
}

TEST(CreateTempFile, SeparatorRules) {
  const TempDir dir;
  struct Row {
    std::string directory;
    const char* prefix;
    std::string stem;  // the path without its six unique characters
  };
  const Row rows[] = {
      {dir.Path() + "/", "job", dir / "job"},
      {dir.Path(), nullptr, dir.Path() + "/"},
      {dir.Path(), "", dir.Path() + "/"},
  };
  for (const Row& row : rows) {
    std::string path;
    int64_t errorNumber = kUntouched;
    const StreamGuard guard{CreateTempFile(row.directory.c_str(), row.prefix, path, errorNumber)};
    ASSERT_NE(guard.stream, nullptr) << row.directory;
    EXPECT_EQ(path.size(), row.stem.size() + 6) << path;
    EXPECT_EQ(path.substr(0, row.stem.size()), row.stem) << path;
  }
}

TEST(CreateTempFile, EmptyDirectoryMeansTheWorkingDirectory) {
  const TempDir dir;
  const ScopedChdir inside(dir.Path());
  std::string path;
  int64_t errorNumber = kUntouched;
  const StreamGuard guard{CreateTempFile("", "job", path, errorNumber)};
  ASSERT_NE(guard.stream, nullptr);
  EXPECT_EQ(path.size(), 9u) << path;
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{path}));
}

TEST(CreateTempFile, TwoCallsGetDistinctFiles) {
  const TempDir dir;
  std::string first;
  std::string second;
  int64_t errorNumber = kUntouched;
  const StreamGuard a{CreateTempFile(dir.Path().c_str(), "job", first, errorNumber)};
  const StreamGuard b{CreateTempFile(dir.Path().c_str(), "job", second, errorNumber)};
  ASSERT_NE(a.stream, nullptr);
  ASSERT_NE(b.stream, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(ListDir(dir.Path()).size(), 2u);
}

TEST(CreateTempFile, MissingDirectoryIsEnoent) {
  const TempDir dir;
  std::string path = "stale";
  int64_t errorNumber = kUntouched;
  EXPECT_EQ(CreateTempFile((dir / "missing").c_str(), "job", path, errorNumber), nullptr);
  EXPECT_EQ(path, "");
  EXPECT_EQ(errorNumber, ENOENT);
}

TEST(CreateTempFile, ReadOnlyDirectoryIsEacces) {
  const TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  const int outcome = test_support::RunUnprivileged([&] {
    std::string path = "stale";
    int64_t errorNumber = kUntouched;
    FILE* stream = CreateTempFile(dir.Path().c_str(), "job", path, errorNumber);
    return stream == nullptr && path.empty() && errorNumber == EACCES ? 0 : 1;
  });
  chmod(dir.Path().c_str(), 0700);
  ASSERT_NE(outcome, -1) << "could not run the check as an unprivileged user";
  EXPECT_EQ(outcome, 0) << "expected a null stream, an empty path and EACCES";
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// Directory, separator and prefix beyond 4095 characters: the call fails
// instead of creating a file elsewhere (such as in the working directory),
// also when the separator alone is what does not fit.
TEST(CreateTempFile, JoinThatDoesNotFitIsEnametoolong) {
  const TempDir dir;
  const ScopedChdir inside(dir.Path());
  struct Row {
    std::string directory;
    const char* prefix;
  };
  const Row rows[] = {
      {"/" + std::string(4090, 'd'), "0123456789"},  // 4091 + '/' + 10
      {"/" + std::string(4094, 'd'), nullptr},       // 4095 + '/'
      {"/" + std::string(4094, 'd'), ""},
  };
  for (const Row& row : rows) {
    const std::string where = std::to_string(row.directory.size()) + " characters, prefix " +
                              (row.prefix == nullptr ? "null" : "\"" + std::string(row.prefix) + "\"");
    std::string path = "stale";
    int64_t errorNumber = kUntouched;
    errno = 0;
    try {
      EXPECT_EQ(CreateTempFile(row.directory.c_str(), row.prefix, path, errorNumber), nullptr)
          << where;
    } catch (const std::exception& error) {
      ADD_FAILURE() << where << ": threw " << error.what();
    }
    EXPECT_EQ(path, "") << where;
    EXPECT_EQ(errorNumber, ENAMETOOLONG) << where;
    EXPECT_EQ(errno, ENAMETOOLONG) << where;
  }
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The template buffer holds 4095 characters: the directory alone, or the
// six unique characters after the prefix, overflowing it is the exception.
TEST(CreateTempFile, TemplateOverflowThrowsAndCreatesNothing) {
  const TempDir dir;
  const ScopedChdir inside(dir.Path());
  struct Row {
    std::string directory;
    const char* prefix;
  };
  // 4086 + '/' + "job" + 6 = 4096 characters; 4094 + '/' + 6; 4096
  // characters alone.
  const Row rows[] = {{std::string(4086, 'd'), "job"},
                      {std::string(4094, 'd'), nullptr},
                      {std::string(4096, 'd'), "job"}};
  for (const Row& row : rows) {
    std::string path = "stale";
    int64_t errorNumber = kUntouched;
    errno = 0;
    try {
      CreateTempFile(row.directory.c_str(), row.prefix, path, errorNumber);
      ADD_FAILURE() << "no exception for a directory of " << row.directory.size();
    } catch (const std::overflow_error& error) {
      EXPECT_STREQ(error.what(), "Buffer is too small");
      EXPECT_EQ(errno, ERANGE);
    }
    EXPECT_EQ(errorNumber, kUntouched);
  }
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The last template that fits: 4085 + '/' + "job" + 6 = 4095 characters,
// on a real directory made of names short enough for the kernel.
TEST(CreateTempFile, LongestTemplateThatFits) {
  const TempDir dir;
  std::string directory = dir.Path();
  while (directory.size() < 4085) {
    // Components of at most 200 characters, never leaving a remainder of 1.
    const size_t remaining = 4085 - directory.size();
    const size_t length = remaining > 402 ? 200 : remaining <= 201 ? remaining - 1 : remaining / 2;
    directory += "/" + std::string(length, 'd');
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0) << strerror(errno);
  }
  ASSERT_EQ(directory.size(), 4085u);

  std::string path;
  int64_t errorNumber = kUntouched;
  const StreamGuard guard{CreateTempFile(directory.c_str(), "job", path, errorNumber)};
  ASSERT_NE(guard.stream, nullptr) << strerror(static_cast<int>(errorNumber));
  EXPECT_EQ(path.size(), 4095u);
}

}  // namespace
