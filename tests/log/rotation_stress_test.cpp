// Many processes writing one log file while it rotates: long-running
// writers in one process each beside log-tool runs. Afterwards every record
// is present exactly once across the file set, no line is torn, and every
// file holds whole lines only.
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kLongRunningWriters = 5;
constexpr int kRecordsPerWriter = 250;
constexpr int kToolLoops = 3;
constexpr int kRunsPerToolLoop = 60;
constexpr int kKeptFiles = 400;  // enough that nothing drops out
constexpr size_t kMaxText = 49150;

// Length of record seq of writer w: mixed, every seventh one the longest.
size_t TextLength(int writer, int seq) {
  if (seq % 7 == 3) {
    return kMaxText;
  }
  const unsigned mix = static_cast<unsigned>(writer * 7919 + seq * 104729) % 40000u;
  return 24 + mix;
}

// "writer:seq:length:" followed by one letter up to the length.
std::string RecordText(int writer, int seq) {
  std::string text = std::to_string(writer) + ":" + std::to_string(seq) + ":" +
                     std::to_string(TextLength(writer, seq)) + ":";
  text.resize(TextLength(writer, seq), static_cast<char>('a' + seq % 26));
  return text;
}

// Runs fn in a child process whose exit status is fn's result.
template <typename Fn>
pid_t Spawn(Fn fn) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(fn());
  }
  return child;
}

TEST(RotationStress, ManyProcessesLoseTearAndDuplicateNothing) {
  test_support::TempDir dir;
  test_support::WriteIni(dir.Path(), "LogEnable=1\nLogFileSize=1\nLogFilePath=stress.log\n"
                                     "LogFileRotateNum=" + std::to_string(kKeptFiles) + "\n");
  std::vector<pid_t> children;
  for (int writer = 0; writer < kLongRunningWriters; ++writer) {
    children.push_back(Spawn([&, writer] {
      if (chdir(dir.Path().c_str()) != 0) {
        return 2;
      }
      CCLog log(true);
      for (int seq = 0; seq < kRecordsPerWriter; ++seq) {
        log.WriteLog(DBGLOG_ONLY, 3, "stress.cpp", seq, "%s", RecordText(writer, seq).c_str());
      }
      return 0;
    }));
  }
  for (int loop = 0; loop < kToolLoops; ++loop) {
    const int writer = kLongRunningWriters + loop;
    children.push_back(Spawn([&, writer] {
      for (int seq = 0; seq < kRunsPerToolLoop; ++seq) {
        const auto run = test_support::RunLogTool(
            {"DBGLOG_ONLY", "INFO", "tool.sh", "1", RecordText(writer, seq)}, dir.Path());
        if (run.exitCode != 0) {
          return 3;
        }
      }
      return 0;
    }));
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  std::map<std::pair<int, int>, int> seen;
  int files = 0;
  size_t torn = 0;
  for (int n = 0; n <= kKeptFiles; ++n) {
    char name[ROTATED_NAME_SIZE];
    FormatRotatedName((dir / "stress.log").c_str(), n, name, sizeof name);
    if (!test_support::FileExists(name)) {
      continue;
    }
    ++files;
    const std::string content = test_support::ReadFile(name);
    EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends in a partial line";
    for (const std::string& line : test_support::SplitLines(content)) {
      const size_t tab = line.find(")]\t");
      int writer = -1;
      int seq = -1;
      size_t length = 0;
      if (tab == std::string::npos ||
          std::sscanf(line.c_str() + tab + 3, "%d:%d:%zu:", &writer, &seq, &length) != 3 ||
          line.compare(tab + 3, std::string::npos, RecordText(writer, seq)) != 0) {
        ++torn;
        continue;
      }
      ++seen[{writer, seq}];
    }
  }
  EXPECT_EQ(torn, 0u);
  size_t missing = 0;
  size_t duplicated = 0;
  for (int writer = 0; writer < kLongRunningWriters + kToolLoops; ++writer) {
    const int records = writer < kLongRunningWriters ? kRecordsPerWriter : kRunsPerToolLoop;
    for (int seq = 0; seq < records; ++seq) {
      const auto found = seen.find({writer, seq});
      missing += found == seen.end() ? 1 : 0;
      duplicated += found != seen.end() && found->second > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(duplicated, 0u);
  // A 1 MiB limit and about 35 MiB of records: dozens of rotations.
  EXPECT_GE(files, 20);
  std::cout << "processes " << kLongRunningWriters + kToolLoops << ", records "
            << kLongRunningWriters * kRecordsPerWriter + kToolLoops * kRunsPerToolLoop
            << ", rotations " << files - 1 << ", lost " << missing << ", duplicated "
            << duplicated << ", torn " << torn << "\n";
}

}  // namespace
