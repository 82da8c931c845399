// Prints what FindModulePath says of an address inside this program, for a
// test that runs it under an argv[0] of its choosing.
#include <cstdio>

#include "common/file_utils.h"

int main() {
  char buffer[4096];
  if (FindModulePath(reinterpret_cast<const void*>(&main), buffer, sizeof buffer) <= 0) {
    return 1;
  }
  std::printf("%s", buffer);
  return 0;
}
