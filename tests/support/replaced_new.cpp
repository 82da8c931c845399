#include "tests/support/replaced_new.h"

#include <cstdlib>
#include <new>

namespace {

// Of the calling thread, so that no other thread's allocations count.
thread_local long t_allocations = 0;
// Allocations left before the failing one; negative when none is to fail.
thread_local long t_allocationsLeft = -1;
// Whether the allocations after the failing one fail too.
thread_local bool t_failAfter = false;
// Whether an allocation failed since FailAllocation.
thread_local bool t_failed = false;

}  // namespace

// Kept out of line: inlined into callers, the free below would meet the
// new-expressions of the standard library and be reported as a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (t_allocationsLeft == 0) {
    t_failed = true;
    if (!t_failAfter) {
      t_allocationsLeft = -1;
    }
    throw std::bad_alloc();
  }
  if (t_allocationsLeft > 0) {
    --t_allocationsLeft;
  }
  ++t_allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* block) noexcept {
  std::free(block);
}

__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace test_support {

long ThreadAllocations() {
  return t_allocations;
}

void FailAllocation(long allocation, bool failAfter) {
  t_failed = false;
  t_failAfter = failAfter;
  t_allocationsLeft = allocation;
}

bool StopFailingAllocations() {
  t_allocationsLeft = -1;
  return t_failed;
}

}  // namespace test_support
