// Times whole commands, interleaved round by round so that drift of the
// machine hits every command alike, and prints medians, ratios and peak
// resident memory as a table.
//
//   startup_compare ROUNDS RUNS_PER_ROUND NAME=COMMAND...
// runs each COMMAND (split at blanks, no quoting) in the current directory;
// commands named true, floor, floor-static and logger become the columns
// of ratios.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> micros;
  long peakKiB = 0;
};

double NowMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Runs the command once; returns false when it could not run or failed.
bool RunOnce(Command& command) {
  std::vector<char*> args;
  for (std::string& arg : command.argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  const double start = NowMicros();
  const pid_t child = fork();
  if (child < 0) {
    return false;
  }
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  command.micros.push_back(NowMicros() - start);
  command.peakKiB = std::max(command.peakKiB, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROUNDS RUNS NAME=COMMAND...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int runs = std::atoi(argv[2]);
  if (rounds < 1 || runs < 1) {
    std::fprintf(stderr, "startup_compare: ROUNDS and RUNS must be at least 1\n");
    return 2;
  }
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    Command command;
    command.name = argument.substr(0, equals);
    std::istringstream words(argument.substr(equals + 1));
    for (std::string word; words >> word;) {
      command.argv.push_back(word);
    }
    commands.push_back(command);
  }
  for (int round = 0; round < rounds; ++round) {
    for (Command& command : commands) {
      for (int run = 0; run < runs; ++run) {
        if (!RunOnce(command)) {
          std::fprintf(stderr, "startup_compare: command failed: %s\n", command.name.c_str());
          return 1;
        }
      }
    }
  }
  // Ratios against the reference commands, where they were given.
  std::vector<const Command*> references;
  for (const char* name : {"true", "floor", "floor-static", "logger"}) {
    for (const Command& command : commands) {
      if (command.name == name) {
        references.push_back(&command);
      }
    }
  }
  std::printf("%-15s %10s %9s", "command", "median us", "peak KiB");
  for (const Command* reference : references) {
    std::printf(" %14s", ("/ " + reference->name).c_str());
  }
  std::printf("\n");
  for (const Command& command : commands) {
    const double median = Median(command.micros);
    std::printf("%-15s %10.1f %9ld", command.name.c_str(), median, command.peakKiB);
    for (const Command* reference : references) {
      std::printf(" %14.2f", median / Median(reference->micros));
    }
    std::printf("\n");
  }
  return 0;
}
