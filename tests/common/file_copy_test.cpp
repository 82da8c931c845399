#include "common/file_utils.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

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

// Longer than the source, so that a target that is not truncated keeps a tail.
const std::string kOldTarget = "old target content, longer than the source";
const std::string kSource = "source bytes";

struct CopyModeCase {
  std::string name;
  int noOverwrite;
  bool targetExists;
  int result;
  bool copied;   // the target ends as an exact copy; else it is unchanged
  int mode;      // the target's permission bits afterwards
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const CopyModeCase& row, std::ostream* out) { *out << row.name; }

class CopyModeTest : public testing::TestWithParam<CopyModeCase> {};

// The source is set-user-ID 04755; an existing target is 0600; the umask is
// 027, which reduces the bits a new file is created with.
TEST_P(CopyModeTest, ContentAndPermissionBits) {
  const CopyModeCase& row = GetParam();
  const ScopedUmask mask(027);
  const TempDir dir;
  const std::string source = dir / "source";
  const std::string target = dir / "target";
  WriteFile(source, kSource);
  ASSERT_EQ(0, chmod(source.c_str(), 04755));
  if (row.targetExists) {
    WriteFile(target, kOldTarget);
    ASSERT_EQ(0, chmod(target.c_str(), 0600));
  }

  EXPECT_EQ(row.result, CopyFile(source.c_str(), target.c_str(), row.noOverwrite));
  EXPECT_EQ(row.copied ? kSource : kOldTarget, ReadFile(target));
  EXPECT_EQ(row.mode, ModeOf(target));
  EXPECT_EQ(kSource, ReadFile(source));
}

INSTANTIATE_TEST_SUITE_P(
    CopyFile, CopyModeTest,
    testing::Values(
        CopyModeCase{"KeepExistingTarget", 1, true, 0, false, 0600},
        CopyModeCase{"KeepModeNewTargetGetsMaskedMode", 1, false, 1, true, 04750},
        CopyModeCase{"Overwrite0ExistingTarget", 0, true, 1, true, 04755},
        CopyModeCase{"Overwrite2ExistingTarget", 2, true, 1, true, 04755},
        CopyModeCase{"Overwrite0NewTargetGetsExactMode", 0, false, 1, true, 04755}),
    [](const testing::TestParamInfo<CopyModeCase>& info) { return info.param.name; });

TEST(CopyFile, LargeSourceCopiedInManyChunks) {
  const TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 3 * 4096 + 100; ++i) {
    content += std::to_string(i) + ',';
  }
  WriteFile(dir / "source", content);
  EXPECT_EQ(1, CopyFile((dir / "source").c_str(), (dir / "target").c_str(), 0));
  EXPECT_EQ(content, ReadFile(dir / "target"));
}

TEST(CopyFile, EmptySourceGivesEmptyTarget) {
  const TempDir dir;
  WriteFile(dir / "source", "");
  WriteFile(dir / "target", kOldTarget);
  EXPECT_EQ(1, CopyFile((dir / "source").c_str(), (dir / "target").c_str(), 0));
  EXPECT_TRUE(FileExists(dir / "target"));
  EXPECT_EQ("", ReadFile(dir / "target"));
}

TEST(CopyFile, MissingOrDanglingSourceCreatesNoTarget) {
  const TempDir dir;
  ASSERT_EQ(0, symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()));
  for (const char* name : {"missing", "dangling"}) {
    errno = 0;
    EXPECT_EQ(0, CopyFile((dir / name).c_str(), (dir / "target").c_str(), 0)) << name;
    EXPECT_EQ(ENOENT, errno) << name;
    EXPECT_FALSE(FileExists(dir / "target")) << name;
  }
}

TEST(CopyFile, OntoItselfChangesNothing) {
  const TempDir dir;
  const std::string source = dir / "source";
  WriteFile(source, kSource);
  ASSERT_EQ(0, chmod(source.c_str(), 0640));
  ASSERT_EQ(0, link(source.c_str(), (dir / "hard-link").c_str()));

  for (const std::string& target : {source, dir / "hard-link"}) {
    errno = 0;
    EXPECT_EQ(0, CopyFile(source.c_str(), target.c_str(), 0)) << target;
    EXPECT_EQ(EINVAL, errno) << target;
    EXPECT_EQ(kSource, ReadFile(source)) << target;
    EXPECT_EQ(0640, ModeOf(source)) << target;
  }
}

TEST(CopyFile, TargetInMissingDirectory) {
  const TempDir dir;
  WriteFile(dir / "source", kSource);
  errno = 0;
  EXPECT_EQ(0, CopyFile((dir / "source").c_str(), (dir / "missing/target").c_str(), 0));
  EXPECT_EQ(ENOENT, errno);
}

TEST(CopyFile, TargetInReadOnlyDirectory) {
  const TempDir dir;
  const std::string locked = dir / "locked";
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
  ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
  WriteFile(dir / "source", kSource);
  ASSERT_EQ(0, chmod((dir / "source").c_str(), 0644));

  const int outcome = RunUnprivileged([&] {
    const int result = CopyFile((dir / "source").c_str(), (locked + "/target").c_str(), 0);
    return result == 0 && errno == EACCES ? 0 : 1;
  });
  ASSERT_NE(-1, outcome) << "could not run the check as an unprivileged user";
  EXPECT_EQ(0, outcome) << "expected result 0 with EACCES";
  EXPECT_FALSE(FileExists(locked + "/target"));
}

// A private node of the full device: every write fails with ENOSPC. The
// copy overwrites it, so it must not be the system's /dev/full.
TEST(CopyFile, FullDeviceTargetFailsWithEnospc) {
  const TempDir dir;
  const std::string full = dir / "full";
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot create a full-device node here (needs root): " << strerror(errno);
  }
  WriteFile(dir / "source", kSource);
  errno = 0;
  EXPECT_EQ(0, CopyFile((dir / "source").c_str(), full.c_str(), 0));
  EXPECT_EQ(ENOSPC, errno);
}

}  // namespace
