// Fails every system call that log-tool makes on its log file set, one
// occurrence at a time, with strace --inject (which reaches the static
// log-tool, where a preloaded library cannot), and checks after each run
// that no earlier record was lost, duplicated or torn, that the new record
// is there unless its own write failed or the failed open was reported,
// that nothing outside the file set changed, and that the next run without
// faults writes normally. Prints the matrix: call, occurrence, error, file,
// result; and its totals.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// (timeout signals its whole process group).
constexpr const char* kRunBound = "10";
constexpr int kHighestRotated = 3;

struct Fault {
  std::string call;
  int occurrence = 0;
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

// Runs log-tool under strace in directory, writing one DBGLOG_ONLY record
// with text; with a fault, fails that call's occurrence and traces that call
// only, otherwise traces every call.
TracedRun RunTraced(const std::string& directory, const std::string& text, const Fault* fault) {
  const TempDir traces;
  std::vector<std::string> argv{"/usr/bin/timeout", "-s", "KILL", kRunBound, kStrace,
                                "-qq", "-y", "-ff", "-o", traces / "trace"};
  if (fault != nullptr) {
    // sendto is traced too, with its data, to see a report to the system
    // log; the occurrences counted for the fault are the call's own.
    argv.insert(argv.end(), {"-s", "256", "-e", "trace=" + fault->call + ",sendto", "-e",
                             "inject=" + fault->call + ":error=" + fault->error +
                                 ":when=" + std::to_string(fault->occurrence)});
  }
  argv.insert(argv.end(), {LOG_TOOL_PATH, "DBGLOG_ONLY", "INFO", "matrix.cpp", "7", text});
  // LeakSanitizer cannot stop a traced process to scan it and ends it with
  // an error: a sanitized log-tool runs without leak checks here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string noLeakChecks =
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  TracedRun run;
  run.process = test_support::RunProcess(argv, directory, {noLeakChecks});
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

  // Whether the traced run reported a failed open of the log file: the
  // trace shows the message sent, whichever socket took it (another test
  // on the machine may replace /dev/log meanwhile). The receiver only makes
  // sure that a socket is there; its queue is emptied, so that messages
  // from other programs do not fill it and hold the next run in syslog.
  bool OpenFailureReported(const TracedRun& run) {
    m_receiver->Drain(run.pid, 0);
    for (const std::string& line : test_support::SplitLines(run.trace)) {
      if (line.rfind("sendto(", 0) == 0 &&
          line.find("unable to open the file") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Runs log-tool once with fault, checks everything and returns the
  // matrix's result for the row.
  std::string RunRow(const faults::TracedCall& call, const Fault& fault, Totals* totals) {
    faults::SeededFileSet seeded;
    const auto directory = Scenario(&seeded);
    const auto outsideBefore = faults::FilesOutsideSet(directory->Path());
    const std::string text = "faulted " + fault.call + " " + std::to_string(fault.occurrence) +
                             " " + fault.error;
    const TracedRun run = RunTraced(directory->Path(), text, &fault);
    ++totals->runs;
    const bool reported = OpenFailureReported(run);

    std::vector<std::string> problems;
    std::string note;
    const std::string file = call.target.substr(call.target.rfind('/') + 1);
    if (run.process.exitCode == 137) {
      problems.push_back("HANG (killed after " + std::string(kRunBound) + " s)");
    } else if (run.process.exitCode > 128) {
      problems.push_back("CRASH (signal " + std::to_string(run.process.exitCode - 128) + ")");
    } else if (run.process.exitCode != 0) {
      problems.push_back("EXIT " + std::to_string(run.process.exitCode));
    }
    // The occurrence must be the very call of the clean run: a run whose
    // calls vary before it would fail another.
    bool reached = false;
    for (const faults::TracedCall& traced : faults::ParseTrace(run.trace, directory->Path())) {
      if (traced.line.find("(INJECTED)") != std::string::npos) {
        reached = true;
        const std::string tracedFile = traced.target.substr(traced.target.rfind('/') + 1);
        if (traced.name != call.name || tracedFile != file) {
          problems.push_back("another call failed: " + traced.line);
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
    const bool ownWrite = call.name == "write" && faults::IsFileSetName(file);
    // A log.ini that cannot be read counts as a missing one: the defaults
    // apply, logging is off and the log file is diagnostic.log, from
    // start-up or from the reload at a rotation on.
    const bool iniUnreadable = file == "log.ini";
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
    m_receiver->Drain(healed.pid, 0);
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
  faults::SeededFileSet seeded;
  const auto directory = Scenario(&seeded);
  const TracedRun clean = RunTraced(directory->Path(), "clean run", nullptr);
  ASSERT_EQ(clean.process.exitCode, 0);
  ASSERT_EQ(faults::CountRecordTexts(
                faults::FileSetPaths(directory->Path(), kHighestRotated))
                .Count("clean run"),
            1);

  // Every call of the clean run that touched the directory of the file
  // set: the log file, its rotated files and log.ini. The C library's own
  // reads (time zone, user database) and a sanitizer's are left alone.
  std::vector<faults::TracedCall> onPath;
  std::map<std::string, int> allCalls;
  for (const faults::TracedCall& call : faults::ParseTrace(clean.trace, directory->Path())) {
    ++allCalls[call.name];
    if (call.target.rfind(directory->Path() + "/", 0) == 0) {
      onPath.push_back(call);
    }
  }
  ASSERT_FALSE(onPath.empty()) << clean.trace;

  Totals totals;
  std::ostringstream matrix;
  matrix << "LogFileRotateNum " << GetParam() << ": " << onPath.size()
         << " calls on the file set's path\n";
  for (const faults::TracedCall& call : onPath) {
    totals.calls.insert(call.name);
    const std::string file = call.target.substr(directory->Path().size() + 1);
    for (const std::string& error : ErrorsFor(call.name)) {
      const Fault fault{call.name, call.occurrence, error};
      const std::string result = RunRow(call, fault, &totals);
      char row[160];
      std::snprintf(row, sizeof row, "  %-10s #%-3d %-7s %-12s ", call.name.c_str(),
                    call.occurrence, error.c_str(), file.c_str());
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
