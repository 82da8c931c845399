// CopyFile when its work buffer cannot be allocated. A program of its own:
// it replaces the global array new, which would disturb the other tests.
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "common/file_utils.h"
#include "tests/support/test_support.h"

namespace {

// Set to make the next array new-expression fail.
bool g_failNextArrayNew = false;

}  // namespace

// Kept out of line: inlined into callers, the free below would meet the
// new-expressions of the standard library and be reported as a mismatch.
__attribute__((noinline)) void* operator new[](std::size_t size) {
  if (g_failNextArrayNew) {
    g_failNextArrayNew = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete[](void* block) noexcept {
  std::free(block);
}

__attribute__((noinline)) void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Taking the buffer after opening and truncating the target would leave
// the target empty here.
TEST(CopyFileAllocation, FailureLeavesExistingTargetWhole) {
  const TempDir dir;
  const std::string target = dir / "target";
  WriteFile(dir / "source", "source bytes");
  WriteFile(target, "old target content");
  for (const int noOverwrite : {0, 2}) {
    g_failNextArrayNew = true;
    EXPECT_THROW(CopyFile((dir / "source").c_str(), target.c_str(), noOverwrite), std::bad_alloc)
        << "noOverwrite " << noOverwrite;
    g_failNextArrayNew = false;
    EXPECT_EQ("old target content", ReadFile(target)) << "noOverwrite " << noOverwrite;
  }
}

}  // namespace
