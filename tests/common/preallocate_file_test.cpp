// PreallocateFile: zeros written in chunks, refused calls, and what a full disk leaves.
#include "common/file_utils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_utils_detail.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/test_support.h"

namespace {
// The byte counts handed to fwrite while a test records them.
std::vector<size_t>* g_recordedWrites = nullptr;
}  // namespace

// Watches the stream writes of the code under test and hands each on to the
// C library's fwrite.
extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
  static const auto real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
  if (g_recordedWrites != nullptr) {
    g_recordedWrites->push_back(size * count);
  }
  return real(data, size, count, stream);
}

namespace {

using file_utils_detail::PreallocationDirectory;
using file_utils_detail::ReducePreallocationTarget;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::RunInChild;
using test_support::RunProcess;
using test_support::ScopedChdir;
using test_support::SizeOf;
using test_support::TempDir;
using test_support::WriteFile;

// Records the fwrite sizes for the life of the object.
class ScopedWriteRecorder {
public:
  ScopedWriteRecorder() { g_recordedWrites = &m_writes; }
  ~ScopedWriteRecorder() { g_recordedWrites = nullptr; }
  ScopedWriteRecorder(const ScopedWriteRecorder&) = delete;
  ScopedWriteRecorder& operator=(const ScopedWriteRecorder&) = delete;

  const std::vector<size_t>& Writes() const { return m_writes; }

private:
  std::vector<size_t> m_writes;
};

bool AllZero(const std::string& content) {
  return content.find_first_not_of('\0') == std::string::npos;
}

TEST(PreallocateFile, WritesZerosInChunksOfAtMost4096) {
  const TempDir dir;
  const std::string path = dir / "reserve";
  WriteFile(path, std::string(20000, 'x'));
  uint32_t written = 7;

  int result = 0;
  std::vector<size_t> writes;
  {
    const ScopedWriteRecorder recorder;
    result = PreallocateFile(path.c_str(), 10000, &written);
    writes = recorder.Writes();
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(written, 10000u);
  EXPECT_EQ(writes, (std::vector<size_t>{4096, 4096, 1808}));
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.size(), 10000u) << "the old, longer file must be replaced";
  EXPECT_TRUE(AllZero(content));
}

TEST(PreallocateFile, RefusedCallsTouchNothing) {
  const TempDir dir;
  const std::string path = dir / "keep";
  WriteFile(path, "existing");
  uint32_t written = 7;

  EXPECT_EQ(PreallocateFile(path.c_str(), 0, &written), 0);
  EXPECT_EQ(PreallocateFile(nullptr, 100, &written), 0);
  EXPECT_EQ(PreallocateFile(path.c_str(), 100, nullptr), 0);
  EXPECT_EQ(written, 7u);
  EXPECT_EQ(ReadFile(path), "existing");
}

// A name without '/' lives in the working directory, whose free space counts.
TEST(PreallocateFile, NameWithoutDirectoryUsesTheWorkingDirectory) {
  const TempDir dir;
  const ScopedChdir inside(dir.Path());
  uint32_t written = 0;
  EXPECT_EQ(PreallocateFile("reserve", 100, &written), 1);
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(SizeOf(dir / "reserve"), 100);
}

TEST(PreallocateFile, MissingDirectoryFails) {
  const TempDir dir;
  uint32_t written = 7;
  EXPECT_EQ(PreallocateFile((dir / "missing/reserve").c_str(), 100, &written), 0);
  EXPECT_EQ(written, 0u);
}

// With no descriptor left the open fails; the old file is gone already.
TEST(PreallocateFile, OldFileIsRemovedEvenWhenTheOpenFails) {
  const TempDir dir;
  const std::string path = dir / "reserve";
  WriteFile(path, "old");
  const int outcome = RunInChild([&] {
    // A first, successful call lets lazily set-up state (the sanitizers'
    // type checks need a pipe) be ready before the descriptors run out.
    uint32_t written = 0;
    if (PreallocateFile((dir / "first").c_str(), 1, &written) != 1) {
      return 3;
    }
    const int lowestFree = dup(0);
    close(lowestFree);
    const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return 2;
    }
    written = 7;
    const int result = PreallocateFile(path.c_str(), 100, &written);
    return result == 0 && errno == EMFILE && written == 0 ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0) << "expected result 0 with EMFILE and a written count of 0";
  EXPECT_FALSE(FileExists(path));
}

// A file-size limit gives a write error other than ENOSPC: the loop stops at
// once and the file keeps what was written. With a limit inside the last,
// short chunk, the error shows only when that chunk leaves the stream.
TEST(PreallocateFile, OtherWriteErrorEndsTheLoop) {
  struct Row {
    const char* name;
    rlim_t limit;
    uint32_t length;
  };
  const Row rows[] = {{"limit at a whole chunk", 8192, 40000},
                      {"limit inside the last chunk", 9216, 10000}};
  for (const Row& row : rows) {
    const TempDir dir;
    const std::string path = dir / "reserve";
    const int outcome = RunInChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{row.limit, row.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return 2;
      }
      uint32_t written = 0;
      const int result = PreallocateFile(path.c_str(), row.length, &written);
      return result == 0 && errno == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0) << row.name << ": expected result 0 with EFBIG";
    EXPECT_EQ(SizeOf(path), static_cast<long long>(row.limit)) << row.name;
  }
}

TEST(PreallocateFile, ReductionAfterEnospc) {
  struct Row {
    uint32_t target;
    uint32_t reduced;
  };
  const Row rows[] = {{1000, 900}, {900, 810}, {810, 729}, {729, 656}, {656, 590},
                      {590, 531},  {531, 477}, {477, 429}, {10, 9},    {9, 8},
                      {1, 0},      {0, 0},     {UINT32_MAX, 3865470565u}};
  for (const Row& row : rows) {
    EXPECT_EQ(ReducePreallocationTarget(row.target), row.reduced) << row.target;
  }
}

TEST(PreallocateFile, DirectoryAskedAboutFreeSpace) {
  struct Row {
    const char* path;
    const char* directory;
  };
  const Row rows[] = {{"/srv/data/f", "/srv/data"}, {"f", "."}, {"/f", "/"},
                      {"d/", "d"},                  {"a/b/", "a/b"}};
  for (const Row& row : rows) {
    EXPECT_EQ(PreallocationDirectory(row.path), row.directory) << row.path;
  }
}

// A small ext2 file system in an image file, loop-mounted for the life of the
// object. tmpfs cannot serve here: it reports exactly the space a file can
// use, so a write capped by the free space never fails. ext2 needs indirect
// blocks beyond the reported free blocks, so the disk fills up early.
class ScopedSmallDisk {
public:
  explicit ScopedSmallDisk(const TempDir& dir) : m_mountPoint(dir / "mnt") {
    if (geteuid() != 0) {
      m_reason = "mounting a file system needs root";
      return;
    }
    const std::string image = dir / "disk.img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, 1024 * 1024) == 0;
    if (fd >= 0) {
      close(fd);
    }
    if (!sized || mkdir(m_mountPoint.c_str(), 0755) != 0) {
      m_reason = "cannot create the image or the mount point";
      return;
    }
    if (access(kMkfs, X_OK) != 0) {
      m_reason = std::string(kMkfs) + " is not installed";
      return;
    }
    // -m 0: no blocks reserved for root, so root sees what others see.
    if (RunProcess({kMkfs, "-q", "-F", "-m", "0", "-b", "1024", image}, dir.Path()).exitCode != 0) {
      m_reason = "mke2fs failed";
      return;
    }
    // In a mount namespace of the test's own, the disk cannot stay mounted
    // on the machine when the test dies.
    if (!test_support::EnterPrivateMountNamespace(&m_reason)) {
      return;
    }
    if (RunProcess({kMount, "-o", "loop", image, m_mountPoint}, dir.Path()).exitCode != 0) {
      m_reason = "cannot loop-mount the image (no loop devices?)";
      return;
    }
    m_mounted = true;
  }
  ~ScopedSmallDisk() {
    if (m_mounted) {
      RunProcess({kUmount, m_mountPoint}, "/");
    }
  }
  ScopedSmallDisk(const ScopedSmallDisk&) = delete;
  ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Reason() const { return m_reason; }
  const std::string& MountPoint() const { return m_mountPoint; }

private:
  static constexpr const char* kMkfs = "/sbin/mke2fs";
  static constexpr const char* kMount = "/bin/mount";
  static constexpr const char* kUmount = "/bin/umount";

  std::string m_mountPoint;
  std::string m_reason;
  bool m_mounted = false;
};

TEST(PreallocateFile, FullDiskCutsTheFileToAReducedTarget) {
  const TempDir dir;
  const ScopedSmallDisk disk(dir);
  if (!disk.Mounted()) {
    GTEST_SKIP() << disk.Reason();
  }
  struct statvfs fileSystem {};
  ASSERT_EQ(statvfs(disk.MountPoint().c_str(), &fileSystem), 0);
  const uint32_t freeSpace = static_cast<uint32_t>(fileSystem.f_bavail * fileSystem.f_bsize);

  const std::string path = disk.MountPoint() + "/reserve";
  uint32_t written = 0;
  EXPECT_EQ(PreallocateFile(path.c_str(), UINT32_MAX, &written), 0);

  std::vector<uint32_t> targets;
  for (uint32_t target = ReducePreallocationTarget(freeSpace); target > 0;
       target = ReducePreallocationTarget(target)) {
    targets.push_back(target);
  }
  EXPECT_NE(std::find(targets.begin(), targets.end(), written), targets.end())
      << "written " << written << " is no reduction of the free space " << freeSpace;
  const std::string content = ReadFile(path);
  EXPECT_EQ(content.size(), written) << "the file must be cut to the written count";
  EXPECT_TRUE(AllZero(content));
}

}  // namespace
