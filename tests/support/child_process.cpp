#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

// Replaces this process's image with argv (argv[0] a path); returns only
// when that fails.
void Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  execv(args[0], args.data());
}

}  // namespace

pid_t StartChild(const std::function<int()>& fn) {
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  if (child == 0) {
    _exit(fn());
  }
  return child;
}

int WaitChild(pid_t child) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) {
    return -1;
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int RunInChild(const std::function<int()>& fn) {
  return WaitChild(StartChild(fn));
}

int RunUnprivileged(const std::function<int()>& check) {
  if (geteuid() != 0) {
    return check();
  }
  const int status = RunInChild([&check] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      return 126;
    }
    return check();
  });
  return status >= 0 && status <= 125 ? status : -1;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  }
  ProcessResult result;
  try {
    result.pid = StartChild([&] {
      dup2(pipeFds[1], STDOUT_FILENO);
      const int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, STDIN_FILENO);
      if (chdir(cwd.c_str()) != 0) {
        return 126;
      }
      for (const std::string& assignment : extraEnvironment) {
        putenv(const_cast<char*>(assignment.c_str()));
      }
      Exec(argv);
      return 127;
    });
  } catch (...) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw;
  }
  close(pipeFds[1]);
  char chunk[4096];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    result.out.append(chunk, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  result.exitCode = WaitChild(result.pid);
  return result;
}

ProcessResult RunLogTool(const std::vector<std::string>& arguments, const std::string& cwd,
                         const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argv{LOG_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, cwd, extraEnvironment);
}

std::string LogToolUsage(const std::string& program) {
  return "Invalid arguments\n Usage: " + program +
         " log_facility log_level source_file line_no log_text\n"
         "\n"
         "   log_facility = [DBGLONG_ONLY | SYSLOG_ONLY | BOTH]\n"
         "   log_level    = [FATAL | ERROR | WARN | INFO | LOGDEBUG]\n"
         "   source_file  = the file name that caused the incident\n"
         "   line_no      = the line of the source file that caused the incident\n"
         "   log_text     = the text message to log\n";
}

std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::string& cwd)
    : m_pid(StartChild([&] {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        if (chdir(cwd.c_str()) != 0) {
          return 126;
        }
        Exec(argv);
        return 127;
      })) {}

BackgroundProcess::~BackgroundProcess() {
  Stop();
}

void BackgroundProcess::Stop() {
  if (m_pid <= 0) {
    return;
  }
  kill(m_pid, SIGKILL);
  WaitChild(m_pid);
  m_pid = -1;
}

std::string WithoutLeakChecks() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") + ":detect_leaks=0";
}

}  // namespace test_support
