// The global new of a test program replaced: the calling thread's
// allocations counted, and made to fail on demand. A program has it by
// listing tests/support/replaced_new.cpp among its sources; it stays out of
// the support library, whose other programs keep the standard new.
#pragma once

namespace test_support {

// How many allocations the calling thread has made through the global new.
long ThreadAllocations();

// Makes the calling thread's allocation number `allocation` from now (0:
// the next) throw std::bad_alloc, and with failAfter every one after it
// too, until StopFailingAllocations.
void FailAllocation(long allocation, bool failAfter);
// Ends FailAllocation; returns whether an allocation failed meanwhile.
bool StopFailingAllocations();

// Runs write, which must not throw, under FailAllocation; returns whether
// an allocation failed.
template <typename Write>
bool WithFailingAllocation(long allocation, bool failAfter, Write write) {
  FailAllocation(allocation, failAfter);
  write();
  return StopFailingAllocations();
}

}  // namespace test_support
