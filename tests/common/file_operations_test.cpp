#include "common/file_utils.h"

#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/common/file_test_support.h"
#include "tests/support/test_support.h"

namespace {

using file_test_support::ModeOf;
using file_test_support::RunUnprivileged;
using file_test_support::ScopedUmask;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

TEST(RenameFile, ReplacesTheTargetAndRefusesNulls) {
  const TempDir dir;
  WriteFile(dir / "from", "new");
  WriteFile(dir / "to", "old");
  EXPECT_EQ(0, RenameFile(nullptr, (dir / "to").c_str()));
  EXPECT_EQ(0, RenameFile((dir / "from").c_str(), nullptr));
  EXPECT_EQ(1, RenameFile((dir / "from").c_str(), (dir / "to").c_str()));
  EXPECT_EQ("new", ReadFile(dir / "to"));
  EXPECT_FALSE(FileExists(dir / "from"));

  errno = 0;
  EXPECT_EQ(0, RenameFile((dir / "from").c_str(), (dir / "to").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

TEST(RemoveFile, RemovesFilesAndLinksNotTheirTargets) {
  const TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(0, symlink((dir / "file").c_str(), (dir / "link").c_str()));
  ASSERT_EQ(0, symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()));

  EXPECT_EQ(1, RemoveFile((dir / "link").c_str()));
  EXPECT_TRUE(FileExists(dir / "file"));
  EXPECT_EQ(1, RemoveFile((dir / "dangling").c_str()));
  EXPECT_FALSE(FileExists(dir / "dangling"));

  errno = 0;
  EXPECT_EQ(0, RemoveFile((dir / "missing").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

TEST(MakeDirectory, CreatesOneLevelWithMode0755UnderTheMask) {
  const ScopedUmask mask(027);
  const TempDir dir;
  EXPECT_EQ(0, MakeDirectory((dir / "new").c_str()));
  EXPECT_EQ(0750, ModeOf(dir / "new"));

  errno = 0;
  EXPECT_EQ(-1, MakeDirectory((dir / "new").c_str()));
  EXPECT_EQ(EEXIST, errno);

  errno = 0;
  EXPECT_EQ(-1, MakeDirectory((dir / "missing/child").c_str()));
  EXPECT_EQ(ENOENT, errno);
}

TEST(IsFileSizeEqual, ComparesAll64Bits) {
  const TempDir dir;
  const std::string path = dir / "sparse";
  constexpr int64_t kFiveGiB = int64_t{5} << 30;
  WriteFile(path, "");
  ASSERT_EQ(0, truncate(path.c_str(), kFiveGiB));

  EXPECT_EQ(1, IsFileSizeEqual(path.c_str(), kFiveGiB));
  EXPECT_EQ(0, IsFileSizeEqual(path.c_str(), kFiveGiB - (int64_t{4} << 30)));
  EXPECT_EQ(0, IsFileSizeEqual(path.c_str(), kFiveGiB + 1));
  EXPECT_EQ(0, IsFileSizeEqual((dir / "missing").c_str(), 0));
  EXPECT_EQ(0, IsFileSizeEqual(nullptr, 0));
}

TEST(IsFileSizeEqual, UnreadableFileIsNotEqual) {
  const TempDir dir;
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
  WriteFile(dir / "secret", "12345");
  WriteFile(dir / "public", "12345");
  ASSERT_EQ(0, chmod((dir / "secret").c_str(), 0600));
  ASSERT_EQ(0, chmod((dir / "public").c_str(), 0644));

  const int outcome = RunUnprivileged([&] {
    return IsFileSizeEqual((dir / "secret").c_str(), 5) * 10 +
           IsFileSizeEqual((dir / "public").c_str(), 5);
  });
  ASSERT_NE(-1, outcome) << "could not run the check as an unprivileged user";
  EXPECT_EQ(1, outcome) << "tens: the unreadable file (0 expected), units: the readable one";
}

TEST(OpenFile, StoresTheStreamOrReturnsErrno) {
  const TempDir dir;
  WriteFile(dir / "file", "abc");

  FILE* stream = reinterpret_cast<FILE*>(&stream);
  EXPECT_EQ(ENOENT, OpenFile(&stream, (dir / "missing").c_str(), "r"));
  EXPECT_EQ(nullptr, stream);

  ASSERT_EQ(0, OpenFile(&stream, (dir / "file").c_str(), "r"));
  ASSERT_NE(nullptr, stream);
  char content[4] = {};
  EXPECT_EQ(3u, fread(content, 1, 3, stream));
  EXPECT_STREQ("abc", content);
  fclose(stream);
}

TEST(OpenFile, NullPathOrModeThrowsAndStoresNothing) {
  FILE* const sentinel = reinterpret_cast<FILE*>(0x1);
  FILE* stream = sentinel;
  for (const auto& [path, mode] : {std::pair<const char*, const char*>{nullptr, "r"},
                                   std::pair<const char*, const char*>{"/dev/null", nullptr}}) {
    try {
      OpenFile(&stream, path, mode);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ("Invalid input argument", error.what());
    }
    EXPECT_EQ(sentinel, stream);
  }
}

TEST(HasUtf8Bom, RecognisesTheThreeBytes) {
  const TempDir dir;
  struct Row {
    const char* name;
    std::string content;
    int result;
  };
  const Row rows[] = {
      {"bom-only", "\xEF\xBB\xBF", 1},
      {"bom-and-text", "\xEF\xBB\xBFtext", 1},
      {"two-bytes", "\xEF\xBB", 0},
      {"wrong-third", "\xEF\xBB\xC0", 0},
      {"text", "abc", 0},
      {"empty", "", 0},
      {"bom-later", "a\xEF\xBB\xBF", 0},
  };
  for (const Row& row : rows) {
    WriteFile(dir / row.name, row.content);
    EXPECT_EQ(row.result, HasUtf8Bom((dir / row.name).c_str())) << row.name;
  }
  EXPECT_EQ(0, HasUtf8Bom((dir / "missing").c_str()));
  EXPECT_EQ(0, HasUtf8Bom(dir.Path().c_str())) << "a directory";
  EXPECT_THROW(HasUtf8Bom(nullptr), std::invalid_argument);
}

TEST(FindModulePath, RunningExecutable) {
  char buffer[4096];
  const int64_t length = FindModulePath(nullptr, buffer, sizeof buffer);
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(static_cast<int64_t>(expected.size()), length);
  EXPECT_EQ(expected, buffer);
  EXPECT_EQ('/', buffer[0]);
}

// Cut to the buffer: size 5 leaves the first 4 characters, for the
// executable and for a shared object alike.
TEST(FindModulePath, CutToASmallBuffer) {
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
  for (const void* address :
       {static_cast<const void*>(nullptr), reinterpret_cast<const void*>(&gnu_get_libc_version)}) {
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(4, FindModulePath(address, buffer, 5));
    EXPECT_EQ(4u, strlen(buffer));
    EXPECT_EQ('#', buffer[5]) << "written beyond the buffer size";
  }
}

// The mapping of /proc/self/maps that holds address, as an independent
// account of which file it belongs to.
std::string MappedFileOf(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto target = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    uintptr_t low = 0;
    uintptr_t high = 0;
    if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &low, &high) == 2 && low <= target &&
        target < high) {
      const size_t slash = line.find('/');
      return slash == std::string::npos ? "" : line.substr(slash);
    }
  }
  return "";
}

TEST(FindModulePath, SharedObjectHoldingAnAddress) {
  const void* address = reinterpret_cast<const void*>(&gnu_get_libc_version);
  const std::string mapped = MappedFileOf(address);
  ASSERT_FALSE(mapped.empty());

  char buffer[4096];
  const int64_t length = FindModulePath(address, buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  EXPECT_EQ(static_cast<int64_t>(strlen(buffer)), length);
  EXPECT_NE(std::string::npos, std::string(buffer).find("libc.so")) << buffer;
  EXPECT_TRUE(std::filesystem::equivalent(buffer, mapped)) << buffer << " vs " << mapped;
}

TEST(FindModulePath, FailuresLeaveTheBufferAlone) {
  char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  int onTheStack = 0;
  EXPECT_EQ(0, FindModulePath(&onTheStack, buffer, sizeof buffer)) << "no module holds the stack";
  EXPECT_EQ(0, FindModulePath(nullptr, buffer, 0));
  EXPECT_EQ(0, FindModulePath(nullptr, nullptr, sizeof buffer));
  EXPECT_EQ(std::string(8, '#'), std::string(buffer, 8));
}

}  // namespace
