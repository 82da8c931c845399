// Child processes for tests and benchmarks: a function run in a forked
// child, a program run to completion with its standard output, and the
// built log-tool. LOG_TOOL_PATH, the built program's path, comes from the
// build.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// The uid and gid of "nobody", which owns nothing the tests create.
inline constexpr uid_t kNobody = 65534;

// Forks a child that runs fn and ends with _exit(fn()), so that it runs no
// exit handlers and flushes no stream of the parent's. Returns the child's
// process id; throws std::runtime_error when fork fails.
//   const pid_t child = StartChild([] { return Check() ? 0 : 1; });
//   ... the parent works beside it ...
//   EXPECT_EQ(WaitChild(child), 0);
pid_t StartChild(const std::function<int()>& fn);
// Waits for the child and returns its exit status (0 to 255), 128 plus the
// signal number when a signal ended it, or -1 when it cannot be waited for.
int WaitChild(pid_t child);
// StartChild and WaitChild in one.
int RunInChild(const std::function<int()>& fn);
// Runs check in a child process as nobody when this process is root (so
// that permission bits apply), directly otherwise. Returns check's result,
// which must lie in 0..125, or -1 when the child could not become nobody or
// did not exit with such a value.
int RunUnprivileged(const std::function<int()>& check);

struct ProcessResult {
  int exitCode = -1;  // as WaitChild returns it
  std::string out;    // standard output
  pid_t pid = -1;     // the child's process id
};

// Runs argv (argv[0] a path) in directory cwd with standard input from
// /dev/null and the environment plus extraEnvironment ("NAME=value"), and
// waits for it. A child that cannot enter cwd exits 126, one that cannot
// run argv[0] 127.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment = {});
// The environment entry that keeps LeakSanitizer from ending a sanitized
// program run under strace, which it cannot stop to scan:
// "ASAN_OPTIONS=<the current options>:detect_leaks=0", for RunProcess.
std::string WithoutLeakChecks();
// Runs the built log-tool with the given arguments in cwd.
ProcessResult RunLogTool(const std::vector<std::string>& arguments, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment = {});
// The usage text that log-tool prints on standard output when it is given
// too few arguments, naming itself program.
std::string LogToolUsage(const std::string& program);

// argv to be run as uid and gid 65534 ("nobody") without supplementary
// groups, through setpriv; the caller must be root.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv);

// A program (argv[0] a path) started in cwd, with standard input and output
// on /dev/null, and left running; killed (SIGKILL) and reaped when the object
// goes away. Throws std::runtime_error when fork fails.
class BackgroundProcess {
public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& cwd);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Kills and reaps the process now; later calls do nothing.
  void Stop();

private:
  pid_t m_pid = -1;
};

}  // namespace test_support
