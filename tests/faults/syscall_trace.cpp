#include "tests/faults/syscall_trace.h"

#include <cctype>
#include <filesystem>
#include <set>

#include "tests/support/test_support.h"

namespace faults {

namespace {

// The quoted string that starts at quote, without its quotes and with no
// escapes undone: the file names of the tests need none.
std::string QuotedAt(const std::string& line, size_t quote) {
  const size_t end = line.find('"', quote + 1);
  return end == std::string::npos ? "" : line.substr(quote + 1, end - quote - 1);
}

// Whether the call's first argument is a path (and not a buffer, as the
// quoted first argument of getrandom is).
bool PathFirst(const std::string& name) {
  static const std::set<std::string> calls = {
      "open",  "creat",  "stat",     "lstat",  "access", "rename", "unlink", "readlink",
      "chmod", "chown",  "lchown",   "mkdir",  "rmdir",  "link",   "symlink", "truncate",
      "statfs", "utime", "utimes",
  };
  return calls.count(name) != 0;
}

// Whether the call takes a directory descriptor and a path after it.
bool DirectoryThenPath(const std::string& name) {
  static const std::set<std::string> calls = {
      "openat",    "openat2",    "newfstatat", "fstatat64", "statx",      "unlinkat",
      "renameat",  "renameat2",  "mkdirat",    "mknodat",   "fchmodat",   "fchmodat2",
      "fchownat",  "linkat",     "readlinkat", "faccessat", "faccessat2", "utimensat",
      "futimesat", "execveat",   "name_to_handle_at",
  };
  return calls.count(name) != 0;
}

// The path of the descriptor that starts at position, as strace -y shows
// it ("3</d/app.log>", "AT_FDCWD</d>"), or "" when it names no file
// (socket:[...], pipe:[...]).
std::string DescriptorPathAt(const std::string& line, size_t position) {
  const size_t open = line.find('<', position);
  const size_t close = line.find('>', position);
  const size_t end = line.find_first_of(",)", position);
  if (open == std::string::npos || close == std::string::npos || open > close || open > end ||
      line.compare(open + 1, 1, "/") != 0) {
    return "";
  }
  return line.substr(open + 1, close - open - 1);
}

// The file a call concerns, with its path argument as passed (see ParseTrace).
void SetTarget(TracedCall* call, size_t arguments, const std::string& cwd) {
  const std::string& line = call->line;
  std::string base = cwd;
  size_t quote = std::string::npos;
  if (std::isdigit(static_cast<unsigned char>(line[arguments])) != 0 ||
      line.compare(arguments, 8, "AT_FDCWD") == 0) {
    base = DescriptorPathAt(line, arguments);  // "" for a socket, a pipe, a number
    const size_t comma = line.find(", ", arguments);
    if (DirectoryThenPath(call->name) && comma != std::string::npos &&
        line.compare(comma + 2, 1, "\"") == 0) {
      quote = comma + 2;
    }
  } else if (PathFirst(call->name) && line.compare(arguments, 1, "\"") == 0) {
    quote = arguments;
  } else {
    return;  // brk(NULL), mmap(NULL, ...)
  }
  if (quote != std::string::npos) {
    call->path = QuotedAt(line, quote);
  }
  std::string target;
  if (!call->path.empty() && call->path[0] == '/') {
    target = call->path;
  } else if (!base.empty()) {
    target = call->path.empty() ? base : base + "/" + call->path;
  } else {
    return;
  }
  target = std::filesystem::path(target).lexically_normal().string();
  while (target.size() > 1 && target.back() == '/') {
    target.pop_back();
  }
  call->target = target;
}

}  // namespace

std::vector<TracedCall> ParseTrace(const std::string& trace, const std::string& cwd) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  for (const std::string& line : test_support::SplitLines(trace)) {
    const size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0 ||
        line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren) {
      continue;  // "+++ exited with 0 +++", signals
    }
    TracedCall call;
    call.name = line.substr(0, paren);
    call.occurrence = ++seen[call.name];
    call.line = line;
    SetTarget(&call, paren + 1, cwd);
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace faults
