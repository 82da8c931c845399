// Fails every system call that log-tool makes on its log file set, one
// occurrence at a time, with strace --inject (which reaches the static
// log-tool, where a preloaded library cannot), and checks after each run
// that no earlier record was lost, duplicated or torn, that the new record
// is there unless its own write failed or the failed open was reported
// (and then that a long-running writer's record a second later is there:
// logging did not end for good), that nothing outside the file set
// changed, and that the next run without faults writes normally. A fault
// is named by the call, the file it concerns and the occurrence of that
// call on that file: strace traces and counts only the calls that concern
// the file (-P), so what the run does elsewhere before it (the user
// database a new file's owner is looked up in, the time zone, the system
// log) cannot move the fault onto another call. Prints the matrix: call,
// occurrence on the file, error, file, result; and its totals.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/file_set.h"
#include "tests/faults/syscall_trace.h"
#include "tests/support/syslog_receiver.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ProcessResult;
using test_support::TempDir;

constexpr const char* kStrace = "/usr/bin/strace";
// A run that takes longer hangs: strace and log-tool are killed together
// (timeout signals its whole process group). A run takes well under a
// second alone, but under the sanitizers on a machine whose processors are
// all busy (the suite's many-threaded writers beside it) each of its
// calls' stops under strace waits for a processor: one was killed at 10 s
// there, and none hung in 480 runs beside a busy loop on every processor.
constexpr const char* kRunBound = "60";
constexpr int kHighestRotated = 3;

// One file in the directory of the file set, and the relative paths by
// which the program named it. strace -P with these and the absolute path
// (as strace -y shows a descriptor) selects the calls that concern it.
struct TracedFile {
  std::string name;                 // "app.log", "log.ini", "." for the directory
  std::set<std::string> relative;   // "app.log", "./log.ini"
};

// The file in directory that call concerns, as TracedFile names it, or ""
// for one outside.
std::string FileOf(const faults::TracedCall& call, const std::string& directory) {
  if (call.target == directory) {
    return ".";
  }
  return call.target.rfind(directory + "/", 0) == 0 ? call.target.substr(directory.size() + 1)
                                                      : "";
}

struct Fault {
  std::string call;
  int occurrence = 0;  // among the calls of that name that concern the file
  std::string error;
};

// The errors each call is failed with: EIO for all, what fits the call
// besides, and EINTR where the call can be interrupted.
std::vector<std::string> ErrorsFor(const std::string& call) {
  static const std::map<std::string, std::vector<std::string>> errors = {
      {"openat", {"EACCES", "EIO", "EINTR"}}, {"write", {"ENOSPC", "EIO", "EINTR"}},
      {"read", {"EIO", "EINTR"}},             {"flock", {"ENOLCK", "EINTR"}},
      {"close", {"EIO", "EINTR"}},            {"ftruncate", {"EIO", "EINTR"}},
  };
  const auto found = errors.find(call);
  return found == errors.end() ? std::vector<std::string>{"EIO"} : found->second;
}

struct TracedRun {
  ProcessResult process;
  std::string trace;  // strace's output for log-tool
  int pid = -1;       // log-tool's process id
};

// log-tool writing one DBGLOG_ONLY record with text.
std::vector<std::string> LogToolCommand(const std::string& text) {
  return {LOG_TOOL_PATH, "DBGLOG_ONLY", "INFO", "matrix.cpp", "7", text};
}

// Runs command under strace in directory; traces every call, or with only,
// those that concern that file. With a fault as well, fails that call's
// occurrence on the file and traces that call only.
TracedRun RunTraced(const std::string& directory, const std::vector<std::string>& command,
                    const TracedFile* only, const Fault* fault) {
  const TempDir traces;
  std::vector<std::string> argv{"/usr/bin/timeout", "-s", "KILL", kRunBound, kStrace,
                                "-qq", "-y", "-ff", "-o", traces / "trace"};
  if (only != nullptr) {
    argv.insert(argv.end(),
                {"-P", only->name == "." ? directory : directory + "/" + only->name});
    for (const std::string& name : only->relative) {
      argv.insert(argv.end(), {"-P", name});
    }
  }
  if (fault != nullptr) {
    argv.insert(argv.end(), {"-e", "trace=" + fault->call, "-e",
                             "inject=" + fault->call + ":error=" + fault->error +
                                 ":when=" + std::to_string(fault->occurrence)});
  }
  argv.insert(argv.end(), command.begin(), command.end());
  TracedRun run;
  run.process = test_support::RunProcess(argv, directory, {test_support::WithoutLeakChecks()});
  // strace -ff names each file after its process; log-tool is the only one.
  for (const std::string& name : test_support::ListDir(traces.Path())) {
    run.pid = std::stoi(name.substr(name.find('.') + 1));
    run.trace = test_support::ReadFile(traces / name);
  }
  return run;
}

struct Totals {
  std::set<std::string> calls;
  int runs = 0;
  int faults = 0;
  int earlierLost = 0;
};

class SyscallFaultMatrix : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    if (access(kStrace, X_OK) != 0) {
      GTEST_FAIL() << kStrace << " is missing: scripts/setup.sh installs the package strace";
    }
    std::string whyNot;
    m_receiver = test_support::SyslogReceiver::Start(&whyNot);
    if (m_receiver == nullptr) {
      GTEST_SKIP() << "no system-log receiver: " << whyNot;
    }
  }

  // A fresh directory holding the seeded file set and log.ini.
  std::unique_ptr<TempDir> Scenario(faults::SeededFileSet* seeded) const {
    auto directory = std::make_unique<TempDir>();
    test_support::WriteIni(directory->Path(),
                           "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=" +
                               std::to_string(GetParam()) + "\nLogFilePath=app.log\n");
    *seeded = faults::SeedFileSet(directory->Path());
    return directory;
  }

  // Checks the file set after a run: problems are appended to problems.
  // The records of the live file may be gone as a whole where the log
  // starts again from an empty file (LogFileRotateNum 0).
  void CheckEarlierRecords(const faults::TextCounts& census,
                           const faults::SeededFileSet& seeded, std::vector<std::string>* problems,
                           Totals* totals) const {
    int liveKept = 0;
    for (const std::string& text : seeded.live) {
      liveKept += census.Count(text) > 0 ? 1 : 0;
    }
    const bool liveMayGo = GetParam() <= 0 && liveKept == 0;
    int lost = 0;
    int duplicated = 0;
    for (const auto* texts : {&seeded.live, &seeded.rotated}) {
      for (const std::string& text : *texts) {
        const int count = census.Count(text);
        lost += count == 0 && !(liveMayGo && texts == &seeded.live) ? 1 : 0;
        duplicated += count > 1 ? 1 : 0;
      }
    }
    if (lost > 0) {
      problems->push_back(std::to_string(lost) + " earlier records LOST");
      totals->earlierLost += lost;
    }
    if (duplicated > 0) {
      problems->push_back(std::to_string(duplicated) + " earlier records DUPLICATED");
    }
    if (census.torn > 0) {
      problems->push_back(std::to_string(census.torn) + " TORN lines");
    }
  }

  // Whether the run reported a failed open of the log file. The receiver
  // is this process's own, and log-tool has exited, so its messages are
  // all queued; draining after every run also keeps the queue from
  // filling and holding the next run in syslog.
  bool OpenFailureReported(int pid) {
    for (const std::string& text : m_receiver->DrainTexts(pid, 0)) {
      if (text.find("unable to open the file") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Whether a long-running writer that meets fault with its first record
  // writes its second, a second later, into the file set: a failed open
  // is tried again, and does not end file logging for good.
  bool LaterRecordLands(const TracedFile& traced, const Fault& fault, const std::string& text) {
    faults::SeededFileSet seeded;
    const auto directory = Scenario(&seeded);
    const std::string later = "later than " + text;
    const TracedRun run = RunTraced(directory->Path(), {LATE_RECORD_WRITER_PATH, text, later},
                                    &traced, &fault);
    m_receiver->DrainTexts(run.pid, 0);
    return run.process.exitCode == 0 &&
           faults::CountRecordTexts(faults::FileSetPaths(directory->Path(), kHighestRotated))
                   .Count(later) == 1;
  }

  // Runs log-tool once with fault, checks everything and returns the
  // matrix's result for the row.
  std::string RunRow(const TracedFile& traced, const Fault& fault, Totals* totals) {
    faults::SeededFileSet seeded;
    const auto directory = Scenario(&seeded);
    const auto outsideBefore = faults::FilesOutsideSet(directory->Path());
    const std::string text = "faulted " + fault.call + " " + std::to_string(fault.occurrence) +
                             " " + traced.name + " " + fault.error;
    const TracedRun run = RunTraced(directory->Path(), LogToolCommand(text), &traced, &fault);
    ++totals->runs;
    const bool reported = OpenFailureReported(run.pid);

    std::vector<std::string> problems;
    std::string note;
    const std::string& file = traced.name;
    if (run.process.exitCode == 137) {
      problems.push_back("HANG (killed after " + std::string(kRunBound) + " s)");
    } else if (run.process.exitCode > 128) {
      problems.push_back("CRASH (signal " + std::to_string(run.process.exitCode - 128) + ")");
    } else if (run.process.exitCode != 0) {
      problems.push_back("EXIT " + std::to_string(run.process.exitCode));
    }
    // The trace holds the calls of that name on the file alone: the
    // injected one must be the occurrence asked for, and on the file itself.
    bool reached = false;
    std::string injected;  // the failed call as strace printed it
    for (const faults::TracedCall& call : faults::ParseTrace(run.trace, directory->Path())) {
      if (call.line.find("(INJECTED)") != std::string::npos) {
        reached = true;
        injected = call.line;
        if (call.name != fault.call || call.occurrence != fault.occurrence ||
            FileOf(call, directory->Path()) != file) {
          problems.push_back("another call failed: " + call.line);
        }
      }
    }
    if (!reached) {
      problems.push_back("fault not reached");
    }
    const auto paths = faults::FileSetPaths(directory->Path(), kHighestRotated);
    const auto census = faults::CountRecordTexts(paths);
    CheckEarlierRecords(census, seeded, &problems, totals);
    const int written = census.Count(text);
    const bool ownWrite = fault.call == "write" && faults::IsFileSetName(file);
    // A log.ini that cannot be read counts as a missing one: the defaults
    // apply, logging is off and the log file is diagnostic.log, from
    // start-up or from the reload at a rotation on.
    // The status of log.ini's directory decides whether it is trusted: a
    // directory that cannot be examined passes log.ini over the same way.
    const bool iniUnreadable =
        file == "log.ini" || (file == "." && fault.call == "newfstatat" &&
                              injected.find("\"\", ") != std::string::npos);
    const int elsewhere =
        iniUnreadable ? faults::CountRecordTexts({*directory / "diagnostic.log"}).Count(text)
                      : 0;
    if (written + elsewhere > 1) {
      problems.push_back("new record DUPLICATED");
    } else if (elsewhere == 1) {
      note = "log.ini unreadable at the reload: defaults, record in diagnostic.log";
    } else if (written == 0 && iniUnreadable) {
      note = "log.ini unreadable: defaults, logging off";
    } else if (written == 0 && fault.error == "EINTR" && faults::IsFileSetName(file)) {
      problems.push_back("new record LOST to an interrupted call, which is to be tried again");
    } else if (written == 0 && ownWrite) {
      note = "record dropped: its write failed";
    } else if (written == 0 && reported) {
      note = "record dropped: open failure reported";
      if (!LaterRecordLands(traced, fault, text)) {
        problems.push_back("logging ENDED for good: a record a second later was lost too");
      }
    } else if (written == 0) {
      problems.push_back("new record LOST");
    }
    const auto outsideAfter = faults::FilesOutsideSet(directory->Path());
    for (const auto& [name, content] : outsideAfter) {
      const auto before = outsideBefore.find(name);
      if (iniUnreadable && name == "diagnostic.log") {
        continue;
      }
      if (before == outsideBefore.end()) {
        problems.push_back("CREATED " + name);
      } else if (before->second != content) {
        problems.push_back("CHANGED " + name);
      }
    }

    // The next run, without faults, writes normally.
    const std::string next = "next after " + text;
    const ProcessResult healed = test_support::RunLogTool(
        {"DBGLOG_ONLY", "INFO", "matrix.cpp", "8", next}, directory->Path());
    m_receiver->DrainTexts(healed.pid, 0);
    const auto after = faults::CountRecordTexts(paths);
    std::vector<std::string> healProblems;
    Totals ignored;
    CheckEarlierRecords(after, seeded, &healProblems, &ignored);
    // Where the log starts again from an empty file, the next run empties
    // the live file that the faulted run may have written to.
    const bool emptied = GetParam() <= 0 && after.Count(text) == 0;
    if (healed.exitCode != 0 || after.Count(next) != 1 ||
        (after.Count(text) != written && !emptied) || !healProblems.empty()) {
      problems.push_back("NOT HEALED by the next run");
    }

    if (problems.empty()) {
      return note.empty() ? "ok" : "ok, " + note;
    }
    ++totals->faults;
    std::string joined = "FAULT:";
    for (const std::string& problem : problems) {
      joined += " " + problem + ";";
    }
    return joined;
  }

  std::unique_ptr<test_support::SyslogReceiver> m_receiver;
};

TEST_P(SyscallFaultMatrix, NoEarlierRecordIsLostWhateverCallFails) {
  // The files of the directory that a clean run touches: the log file, its
  // rotated files, log.ini and the directory itself. The C library's own
  // reads (time zone, user database) and a sanitizer's are left alone.
  std::map<std::string, TracedFile> files;
  std::map<std::string, int> allCalls;
  {
    faults::SeededFileSet seeded;
    const auto directory = Scenario(&seeded);
    const TracedRun clean =
        RunTraced(directory->Path(), LogToolCommand("clean run"), nullptr, nullptr);
    ASSERT_EQ(clean.process.exitCode, 0);
    for (const faults::TracedCall& call : faults::ParseTrace(clean.trace, directory->Path())) {
      ++allCalls[call.name];
      const std::string file = FileOf(call, directory->Path());
      if (!file.empty()) {
        files[file].name = file;
        if (!call.path.empty() && call.path[0] != '/') {
          files[file].relative.insert(call.path);
        }
      }
    }
  }
  ASSERT_FALSE(files.empty());

  // Each file's calls, from a clean run that strace filtered as it will for
  // the faults: the occurrences are counted on that file alone.
  std::vector<std::pair<TracedFile, faults::TracedCall>> rows;
  for (const auto& [name, file] : files) {
    faults::SeededFileSet seeded;
    const auto directory = Scenario(&seeded);
    const TracedRun clean =
        RunTraced(directory->Path(), LogToolCommand("clean run"), &file, nullptr);
    ASSERT_EQ(clean.process.exitCode, 0);
    ASSERT_EQ(faults::CountRecordTexts(faults::FileSetPaths(directory->Path(), kHighestRotated))
                  .Count("clean run"),
              1);
    for (const faults::TracedCall& call : faults::ParseTrace(clean.trace, directory->Path())) {
      // A call that concerns two files (a rename) is a row of the first.
      // The directory's rows include the calls on its descriptor: the
      // rotation reads the names in it.
      if (FileOf(call, directory->Path()) == name) {
        rows.emplace_back(file, call);
      }
    }
  }

  Totals totals;
  std::ostringstream matrix;
  matrix << "LogFileRotateNum " << GetParam() << ": " << rows.size()
         << " calls on the file set's path (#: occurrence of the call on its file)\n";
  for (const auto& [file, call] : rows) {
    totals.calls.insert(call.name);
    for (const std::string& error : ErrorsFor(call.name)) {
      const Fault fault{call.name, call.occurrence, error};
      const std::string result = RunRow(file, fault, &totals);
      char row[160];
      std::snprintf(row, sizeof row, "  %-10s #%-3d %-7s %-12s ", call.name.c_str(),
                    call.occurrence, error.c_str(), file.name.c_str());
      matrix << row << result << "\n";
      EXPECT_EQ(result.rfind("ok", 0), 0u) << row << result << "\n  faulted call: " << call.line;
    }
  }
  matrix << "totals: " << totals.calls.size() << " calls covered (";
  for (const std::string& name : totals.calls) {
    matrix << (name == *totals.calls.begin() ? "" : " ") << name;
  }
  matrix << "), " << totals.runs << " faulted runs, " << totals.faults << " faults, "
         << totals.earlierLost << " earlier records lost\n";
  matrix << "calls of the run left alone (not on the path):";
  for (const auto& [name, count] : allCalls) {
    const bool covered = totals.calls.count(name) != 0;
    if (!covered) {
      matrix << " " << name << "x" << count;
    }
  }
  matrix << "\n";
  std::cout << matrix.str() << std::flush;
  EXPECT_EQ(totals.earlierLost, 0);
}

INSTANTIATE_TEST_SUITE_P(RotateNum, SyscallFaultMatrix, ::testing::Values(3, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Keep" + std::to_string(info.param);
                         });

}  // namespace
