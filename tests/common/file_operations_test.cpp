// Renaming, removing, directories, sizes, opening, the UTF-8 mark and module paths.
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

#include "tests/support/test_support.h"

namespace {

using test_support::FileExists;
using test_support::ModeOf;
using test_support::ReadFile;
using test_support::RunUnprivileged;
using test_support::ScopedUmask;
using test_support::TempDir;
using test_support::WriteFile;

TEST(RenameFile, ReplacesTheTargetAndRefusesNulls) {
  const TempDir dir;
  WriteFile(dir / "from", "new");
  WriteFile(dir / "to", "old");
  EXPECT_EQ(RenameFile(nullptr, (dir / "to").c_str()), 0);
  EXPECT_EQ(RenameFile((dir / "from").c_str(), nullptr), 0);
  EXPECT_EQ(RenameFile((dir / "from").c_str(), (dir / "to").c_str()), 1);
  EXPECT_EQ(ReadFile(dir / "to"), "new");
  EXPECT_FALSE(FileExists(dir / "from"));

  errno = 0;
  EXPECT_EQ(RenameFile((dir / "from").c_str(), (dir / "to").c_str()), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(RemoveFile, RemovesFilesAndLinksNotTheirTargets) {
  const TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

  EXPECT_EQ(RemoveFile((dir / "link").c_str()), 1);
  EXPECT_TRUE(FileExists(dir / "file"));
  EXPECT_EQ(RemoveFile((dir / "dangling").c_str()), 1);
  EXPECT_FALSE(FileExists(dir / "dangling"));

  errno = 0;
  EXPECT_EQ(RemoveFile((dir / "missing").c_str()), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(MakeDirectory, CreatesOneLevelWithMode0755UnderTheMask) {
  const ScopedUmask mask(027);
  const TempDir dir;
  EXPECT_EQ(MakeDirectory((dir / "new").c_str()), 0);
  EXPECT_EQ(ModeOf(dir / "new"), 0750);

  errno = 0;
  EXPECT_EQ(MakeDirectory((dir / "new").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);

  errno = 0;
  EXPECT_EQ(MakeDirectory((dir / "missing/child").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(IsFileSizeEqual, ComparesAll64Bits) {
  const TempDir dir;
  const std::string path = dir / "sparse";
  constexpr int64_t kFiveGiB = int64_t{5} << 30;
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), kFiveGiB), 0);

  EXPECT_EQ(IsFileSizeEqual(path.c_str(), kFiveGiB), 1);
  EXPECT_EQ(IsFileSizeEqual(path.c_str(), kFiveGiB - (int64_t{4} << 30)), 0);
  EXPECT_EQ(IsFileSizeEqual(path.c_str(), kFiveGiB + 1), 0);
  EXPECT_EQ(IsFileSizeEqual((dir / "missing").c_str(), 0), 0);
  EXPECT_EQ(IsFileSizeEqual(nullptr, 0), 0);
}

TEST(IsFileSizeEqual, UnreadableFileIsNotEqual) {
  const TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "secret", "12345");
  WriteFile(dir / "public", "12345");
  // Not even its owner may read it, whoever runs the test.
  ASSERT_EQ(chmod((dir / "secret").c_str(), 0200), 0);
  ASSERT_EQ(chmod((dir / "public").c_str(), 0644), 0);

  const int outcome = RunUnprivileged([&] {
    return IsFileSizeEqual((dir / "secret").c_str(), 5) * 10 +
           IsFileSizeEqual((dir / "public").c_str(), 5);
  });
  ASSERT_NE(outcome, -1) << "could not run the check as an unprivileged user";
  EXPECT_EQ(outcome, 1) << "tens: the unreadable file (0 expected), units: the readable one";
}

TEST(OpenFile, StoresTheStreamOrReturnsErrno) {
  const TempDir dir;
  WriteFile(dir / "file", "abc");

  FILE* stream = reinterpret_cast<FILE*>(&stream);
  EXPECT_EQ(OpenFile(&stream, (dir / "missing").c_str(), "r"), ENOENT);
  EXPECT_EQ(stream, nullptr);

  ASSERT_EQ(OpenFile(&stream, (dir / "file").c_str(), "r"), 0);
  ASSERT_NE(stream, nullptr);
  char content[4] = {};
  EXPECT_EQ(fread(content, 1, 3, stream), 3u);
  EXPECT_STREQ(content, "abc");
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
      EXPECT_STREQ(error.what(), "Invalid input argument");
    }
    EXPECT_EQ(stream, sentinel);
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
    EXPECT_EQ(HasUtf8Bom((dir / row.name).c_str()), row.result) << row.name;
  }
  EXPECT_EQ(HasUtf8Bom((dir / "missing").c_str()), 0);
  EXPECT_EQ(HasUtf8Bom(dir.Path().c_str()), 0) << "a directory";
  EXPECT_THROW(HasUtf8Bom(nullptr), std::invalid_argument);
}

TEST(FindModulePath, RunningExecutable) {
  char buffer[4096];
  const int64_t length = FindModulePath(nullptr, buffer, sizeof buffer);
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(length, static_cast<int64_t>(expected.size()));
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(buffer[0], '/');
}

// Cut to the buffer: size n leaves the first n - 1 characters, terminated,
// for the executable and for a shared object alike; size 1 leaves "".
TEST(FindModulePath, CutToASmallBuffer) {
  for (const void* address :
       {static_cast<const void*>(nullptr), reinterpret_cast<const void*>(&gnu_get_libc_version)}) {
    for (const size_t size : {1, 2, 5}) {
      char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
      const std::string where = std::string(address == nullptr ? "executable" : "libc") +
                                ", size " + std::to_string(size);
      EXPECT_EQ(FindModulePath(address, buffer, size), static_cast<int64_t>(size - 1)) << where;
      EXPECT_EQ(buffer[size - 1], '\0') << where;
      EXPECT_EQ(strlen(buffer), size - 1) << where;
      EXPECT_EQ(buffer[size], '#') << where << ": written beyond the buffer size";
    }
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
  EXPECT_EQ(length, static_cast<int64_t>(strlen(buffer)));
  EXPECT_NE(std::string(buffer).find("libc.so"), std::string::npos) << buffer;
  EXPECT_TRUE(std::filesystem::equivalent(buffer, mapped)) << buffer << " vs " << mapped;
}

// An address inside the main program names the program's file, not the
// argv[0] that the caller of exec chose.
TEST(FindModulePath, MainProgramIsItsFileNotItsArgv0) {
  const TempDir dir;
  const test_support::ProcessResult run = test_support::RunProcess(
      {"/bin/bash", "-c", "exec -a ./bogus-name \"$0\"", MODULE_PATH_PROBE_PATH}, dir.Path());
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::filesystem::canonical(MODULE_PATH_PROBE_PATH).string());
}

TEST(FindModulePath, FailuresLeaveTheBufferAlone) {
  char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  int onTheStack = 0;
  EXPECT_EQ(FindModulePath(&onTheStack, buffer, sizeof buffer), 0) << "no module holds the stack";
  EXPECT_EQ(FindModulePath(nullptr, buffer, 0), 0);
  EXPECT_EQ(FindModulePath(nullptr, nullptr, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '#'));
}

}  // namespace
