#include "tests/faults/syscall_trace.h"

#include <cctype>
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

std::string TargetOf(const std::string& line, const std::string& name, size_t arguments,
                     const std::string& cwd) {
  std::string path;
  if (std::isdigit(static_cast<unsigned char>(line[arguments])) != 0) {
    // A descriptor first: strace -y names its file as 3</path>.
    const size_t open = line.find('<', arguments);
    const size_t close = line.find('>', arguments);
    if (open != std::string::npos && close != std::string::npos && open < close &&
        line.find_first_not_of("0123456789", arguments) == open && line[open + 1] == '/') {
      path = line.substr(open + 1, close - open - 1);  // not socket:[...] nor pipe:[...]
    }
  } else if (line.compare(arguments, 8, "AT_FDCWD") == 0) {
    // The *at calls: the path follows the directory.
    const size_t comma = line.find(", ", arguments);
    if (comma != std::string::npos && line.compare(comma + 2, 1, "\"") == 0) {
      path = QuotedAt(line, comma + 2);
    }
  } else if (PathFirst(name) && line.compare(arguments, 1, "\"") == 0) {
    path = QuotedAt(line, arguments);
  }
  if (path.empty()) {
    return "";
  }
  return path[0] == '/' ? path : cwd + "/" + path;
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
    call.target = TargetOf(line, call.name, paren + 1, cwd);
    call.line = line;
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace faults
