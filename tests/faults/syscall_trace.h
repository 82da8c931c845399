// Reading the output of strace -y: which system calls a run made, in order,
// and which file each of them concerns. Running strace is the business of
// the fault matrix itself (syscall_fault_matrix_test.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace faults {

struct TracedCall {
  std::string name;    // "openat"
  int occurrence = 0;  // 1 for the first call of that name in the trace, 2 for the next...
  std::string target;  // the file it concerns as an absolute path, or "" when none
  std::string path;    // the path argument as the program passed it, or "" when none
  std::string line;    // the whole line as strace printed it
};

// The calls of one traced run, in order. A path is resolved against the
// directory descriptor it goes with (strace -y shows its path), else
// against cwd, the run's working directory; "." and trailing slashes are
// dropped. A trace that strace filtered by file (-P) numbers the calls of
// that file alone, as strace counts them for a fault it injects there.
//   "openat(AT_FDCWD</d>, \"app.log\", O_RDONLY) = 3</d/app.log>" => openat, /d/app.log
//   "openat(4</d>, \"app.log\", O_RDONLY) = 3</d/app.log>"        => openat, /d/app.log
//   "openat(AT_FDCWD</d>, \".\", O_RDONLY) = 3</d>"               => openat, /d
//   "write(3</d/app.log>, \"2026/...\"..., 81) = 81"             => write, /d/app.log
//   "rename(\"app.log\", \"app_1.log\") = 0"                      => rename, /d/app.log
//   "connect(5<socket:[123]>, ...) = 0"                            => connect, ""
//   "brk(NULL) = 0x5000"                                          => brk, ""
std::vector<TracedCall> ParseTrace(const std::string& trace, const std::string& cwd);

}  // namespace faults
