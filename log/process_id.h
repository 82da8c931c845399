// The process id printed in every record line, without a system call per
// record. Used by the log-file line (log/record_line.h) and the standard
// output line (log/CCLogWrite.cpp).
#pragma once

#include <sys/types.h>

// Returns getpid() of the calling process. The value is kept after the
// first call and forgotten in the child of every fork(), so a child prints
// its own id. (A child made by a raw clone system call, which runs no fork
// handlers, would print its parent's id.)
pid_t CurrentProcessId();
