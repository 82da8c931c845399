// Many processes writing one log file while it rotates: long-running
// writers in one process each beside log-tool runs. Afterwards every record
// is present exactly once across the file set, no line is torn, and every
// file holds whole lines only.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/logger_test.h"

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

std::string RecordText(int writer, int seq) {
  return test_support::CensusText(writer, static_cast<size_t>(seq), TextLength(writer, seq));
}

TEST(RotationStress, ManyProcessesLoseTearAndDuplicateNothing) {
  test_support::TempDir dir;
  dir.WriteLogIni({{"LogEnable", "1"},
                   {"LogFileSize", "1"},
                   {"LogFilePath", "stress.log"},
                   {"LogFileRotateNum", std::to_string(kKeptFiles)}});
  std::vector<pid_t> children;
  for (int writer = 0; writer < kLongRunningWriters; ++writer) {
    children.push_back(test_support::StartChild([&, writer] {
      if (chdir(dir.Path().c_str()) != 0) {
        return 2;
      }
      CCLog log(true);
      for (int seq = 0; seq < kRecordsPerWriter; ++seq) {
        log.WriteLog(DBGLOG_ONLY, test_support::kInfo, "stress.cpp", seq, "%s",
                     RecordText(writer, seq).c_str());
      }
      return 0;
    }));
  }
  for (int loop = 0; loop < kToolLoops; ++loop) {
    const int writer = kLongRunningWriters + loop;
    children.push_back(test_support::StartChild([&, writer] {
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
    ASSERT_EQ(test_support::WaitChild(child), 0) << "child " << child;
  }

  std::vector<size_t> expected(kLongRunningWriters, kRecordsPerWriter);
  expected.resize(kLongRunningWriters + kToolLoops, kRunsPerToolLoop);
  test_support::RecordCensus census(expected);
  int files = 0;
  for (int n = 0; n <= kKeptFiles; ++n) {
    char name[ROTATED_NAME_SIZE];
    FormatRotatedName((dir / "stress.log").c_str(), n, name, sizeof name);
    if (!test_support::FileExists(name)) {
      continue;
    }
    ++files;
    const std::string content = test_support::ReadFile(name);
    EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends in a partial line";
    census.Add(content);
  }
  EXPECT_EQ(census.Torn(), 0u);
  EXPECT_EQ(census.Missing(), 0u);
  EXPECT_EQ(census.Duplicated(), 0u);
  // A 1 MiB limit and about 35 MiB of records: dozens of rotations.
  EXPECT_GE(files, 20);
  std::cout << "processes " << kLongRunningWriters + kToolLoops << ", records "
            << kLongRunningWriters * kRecordsPerWriter + kToolLoops * kRunsPerToolLoop
            << ", rotations " << files - 1 << ", " << census.Summary() << "\n";
}

}  // namespace
