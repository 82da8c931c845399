// CopyFile: content and permission bits of the target, and the real faults it meets.
#include "common/file_utils.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>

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
  ASSERT_EQ(chmod(source.c_str(), 04755), 0);
  if (row.targetExists) {
    WriteFile(target, kOldTarget);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  }

  EXPECT_EQ(CopyFile(source.c_str(), target.c_str(), row.noOverwrite), row.result);
  EXPECT_EQ(ReadFile(target), row.copied ? kSource : kOldTarget);
  EXPECT_EQ(ModeOf(target), row.mode);
  EXPECT_EQ(ReadFile(source), kSource);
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
  EXPECT_EQ(CopyFile((dir / "source").c_str(), (dir / "target").c_str(), 0), 1);
  EXPECT_EQ(ReadFile(dir / "target"), content);
}

TEST(CopyFile, EmptySourceGivesEmptyTarget) {
  const TempDir dir;
  WriteFile(dir / "source", "");
  WriteFile(dir / "target", kOldTarget);
  EXPECT_EQ(CopyFile((dir / "source").c_str(), (dir / "target").c_str(), 0), 1);
  EXPECT_TRUE(FileExists(dir / "target"));
  EXPECT_EQ(ReadFile(dir / "target"), "");
}

TEST(CopyFile, MissingOrDanglingSourceCreatesNoTarget) {
  const TempDir dir;
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  for (const char* name : {"missing", "dangling"}) {
    errno = 0;
    EXPECT_EQ(CopyFile((dir / name).c_str(), (dir / "target").c_str(), 0), 0) << name;
    EXPECT_EQ(errno, ENOENT) << name;
    EXPECT_FALSE(FileExists(dir / "target")) << name;
  }
}

TEST(CopyFile, OntoItselfChangesNothing) {
  const TempDir dir;
  const std::string source = dir / "source";
  WriteFile(source, kSource);
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  ASSERT_EQ(link(source.c_str(), (dir / "hard-link").c_str()), 0);

  for (const std::string& target : {source, dir / "hard-link"}) {
    errno = 0;
    EXPECT_EQ(CopyFile(source.c_str(), target.c_str(), 0), 0) << target;
    EXPECT_EQ(errno, EINVAL) << target;
    EXPECT_EQ(ReadFile(source), kSource) << target;
    EXPECT_EQ(ModeOf(source), 0640) << target;
  }
}

TEST(CopyFile, TargetInMissingDirectory) {
  const TempDir dir;
  WriteFile(dir / "source", kSource);
  errno = 0;
  EXPECT_EQ(CopyFile((dir / "source").c_str(), (dir / "missing/target").c_str(), 0), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(CopyFile, TargetInReadOnlyDirectory) {
  const TempDir dir;
  const std::string locked = dir / "locked";
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  WriteFile(dir / "source", kSource);
  ASSERT_EQ(chmod((dir / "source").c_str(), 0644), 0);

  const int outcome = RunUnprivileged([&] {
    const int result = CopyFile((dir / "source").c_str(), (locked + "/target").c_str(), 0);
    return result == 0 && errno == EACCES ? 0 : 1;
  });
  ASSERT_NE(outcome, -1) << "could not run the check as an unprivileged user";
  EXPECT_EQ(outcome, 0) << "expected result 0 with EACCES";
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
  EXPECT_EQ(CopyFile((dir / "source").c_str(), full.c_str(), 0), 0);
  EXPECT_EQ(errno, ENOSPC);
}

// What an ordinary caller keeps: run as uid 65534 in a directory of its own
// (as root the copy runs in a child that became that user). The kernel
// clears the set-user-ID and set-group-ID bits on a write by a process
// without CAP_FSETID, so only a mode set after the data keeps them.
TEST(CopyFile, OrdinaryCallerKeepsSetIdBits) {
  const ScopedUmask mask(022);
  const TempDir dir;
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.Path().c_str(), test_support::kNobody, test_support::kNobody), 0);
  }
  const int outcome = RunUnprivileged([&] {
    const std::string source = dir / "source";
    WriteFile(source, kSource);
    if (chmod(source.c_str(), 06755) != 0) {
      return 2;
    }
    int failed = 0;
    for (const int noOverwrite : {0, 2}) {
      const std::string target = dir / ("target" + std::to_string(noOverwrite));
      WriteFile(target, kOldTarget);
      failed |= CopyFile(source.c_str(), target.c_str(), noOverwrite) == 1 &&
                        ModeOf(target) == 06755 && ReadFile(target) == kSource
                    ? 0
                    : 4;
    }
    for (const int noOverwrite : {0, 1}) {
      const std::string fresh = dir / ("fresh" + std::to_string(noOverwrite));
      failed |=
          CopyFile(source.c_str(), fresh.c_str(), noOverwrite) == 1 && ModeOf(fresh) == 06755
              ? 0
              : 8;
    }
    return failed;
  });
  ASSERT_NE(outcome, -1) << "could not run the copy as an unprivileged user";
  EXPECT_EQ(outcome & 4, 0) << "an overwritten target lost its set-ID bits";
  EXPECT_EQ(outcome & 8, 0) << "a new target lost its set-ID bits";
  EXPECT_EQ(outcome & 2, 0) << "could not make the source 06755";
}

// A dangling link at the target is refused for every noOverwrite, and the
// file it names is not created; a link to an existing file is written
// through.
TEST(CopyFile, DanglingTargetLinkIsRefusedAndLinkToAFileIsFollowed) {
  const TempDir dir;
  WriteFile(dir / "source", kSource);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  const std::string planted = dir / "elsewhere/planted";
  ASSERT_EQ(symlink(planted.c_str(), (dir / "dangling").c_str()), 0);
  for (const int noOverwrite : {0, 1, 2}) {
    errno = 0;
    EXPECT_EQ(CopyFile((dir / "source").c_str(), (dir / "dangling").c_str(), noOverwrite), 0)
        << "noOverwrite " << noOverwrite;
    EXPECT_EQ(errno, EEXIST) << "noOverwrite " << noOverwrite;
    EXPECT_FALSE(FileExists(planted)) << "noOverwrite " << noOverwrite;
  }

  WriteFile(dir / "existing", kOldTarget);
  ASSERT_EQ(symlink((dir / "existing").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(CopyFile((dir / "source").c_str(), (dir / "link").c_str(), 0), 1);
  EXPECT_EQ(ReadFile(dir / "existing"), kSource);
}

// A target the caller may write but not chmod (root's file of mode 0666,
// caller uid 65534): the bytes are copied, the result is 1 and the mode
// stays as it was, as the header says.
TEST(CopyFile, ModeThatCannotBeSetLeavesTheResultAndTheMode) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a target owned by another user";
  }
  const ScopedUmask mask(0);
  const TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  WriteFile(dir / "source", kSource);
  ASSERT_EQ(chmod((dir / "source").c_str(), 0644), 0);
  WriteFile(dir / "target", kOldTarget);
  ASSERT_EQ(chmod((dir / "target").c_str(), 0666), 0);

  const int outcome = RunUnprivileged([&] {
    return CopyFile((dir / "source").c_str(), (dir / "target").c_str(), 0) == 1 ? 0 : 1;
  });
  ASSERT_NE(outcome, -1) << "could not run the copy as an unprivileged user";
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(ReadFile(dir / "target"), kSource);
  EXPECT_EQ(ModeOf(dir / "target"), 0666);
}

}  // namespace
