#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

void Fail(const char* condition, const char* file, int line) {
  fprintf(stderr, "%s:%d: contract violated: %s\n", file, line, condition);
  abort();
}

}  // namespace fuzz_check
