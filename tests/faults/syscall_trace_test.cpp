// The strace -y lines of syscall_trace.h's table, and the forms a faulted
// run adds, read into call, occurrence, file and path argument.
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/faults/syscall_trace.h"

namespace {

TEST(ParseTrace, NamesEachCallsFileAndCountsItsOccurrences) {
  const struct {
    const char* line;
    const char* name;
    int occurrence;
    const char* target;
    const char* path;
  } rows[] = {
      {"openat(AT_FDCWD</d>, \"app.log\", O_RDONLY) = 3</d/app.log>", "openat", 1, "/d/app.log",
       "app.log"},
      {"openat(4</d>, \"app.log\", O_RDONLY) = 3</d/app.log>", "openat", 2, "/d/app.log", "app.log"},
      {"openat(AT_FDCWD</d>, \".\", O_RDONLY|O_DIRECTORY) = 3</d>", "openat", 3, "/d", "."},
      {"openat(AT_FDCWD</d>, \"/etc/localtime\", O_RDONLY) = 3</etc/localtime>", "openat", 4,
       "/etc/localtime", "/etc/localtime"},
      {"write(3</d/app.log>, \"2026/01/01 app.log\"..., 81) = 81", "write", 1, "/d/app.log", ""},
      {"rename(\"app.log\", \"app_1.log\") = 0", "rename", 1, "/d/app.log", "app.log"},
      {"renameat2(4</d>, \"app_1.log\", 4</d>, \"app_2.log\", RENAME_NOREPLACE) = 0", "renameat2",
       1, "/d/app_1.log", "app_1.log"},
      {"newfstatat(3</d/app.log>, \"\", {st_mode=S_IFREG|0622}, AT_EMPTY_PATH) = 0", "newfstatat",
       1, "/d/app.log", ""},
      {"close(3</d/app.log>) = -1 EIO (Input/output error) (INJECTED)", "close", 1, "/d/app.log",
       ""},
      {"connect(5<socket:[123]>, {sa_family=AF_UNIX}, 110) = 0", "connect", 1, "", ""},
      {"brk(NULL) = 0x5000", "brk", 1, "", ""},
      {"exit_group(0) = ?", "exit_group", 1, "", ""},
  };
  std::string trace;
  for (const auto& row : rows) {
    trace += std::string(row.line) + "\n";
  }
  trace += "+++ exited with 0 +++\n";
  const auto calls = faults::ParseTrace(trace, "/d");
  ASSERT_EQ(calls.size(), std::size(rows));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(rows[i].line);
    EXPECT_EQ(calls[i].name, rows[i].name);
    EXPECT_EQ(calls[i].occurrence, rows[i].occurrence);
    EXPECT_EQ(calls[i].target, rows[i].target);
    EXPECT_EQ(calls[i].path, rows[i].path);
    EXPECT_EQ(calls[i].line, rows[i].line);
  }
}

}  // namespace
