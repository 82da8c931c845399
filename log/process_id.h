// The process id printed in every record line, without a system call per
// record. Used by the log-file line (log/record_line.h) and the standard
// output line (log/CCLogWrite.cpp); and a key that tells a process from
// its ancestors, for the threads' queue (log/commit_queue.h).
#pragma once

#include <sys/types.h>

#include <cstdint>

// Returns getpid() of the calling process. The value is kept after the
// first call and forgotten in the child of every fork(), so a child prints
// its own id. (A child made by a raw clone system call, which runs no fork
// handlers, would print its parent's id.)
pid_t CurrentProcessId();

// A value that tells the calling process apart from every process whose
// memory it inherited: its process id with the number of forks since the
// program began, which grows down a line of descent, whereas a child may
// be given the id of an ancestor that has ended. Kept by what a process
// hands down to its children (the threads' queue of log/commit_queue.h).
uint64_t CurrentProcessKey();
