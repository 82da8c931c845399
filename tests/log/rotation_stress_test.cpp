// Many processes writing one log file while it rotates: long-running
// writers in one process each beside log-tool runs. Afterwards no line is
// torn, every file holds whole lines only, no record is there twice, and
// each writer's records stand in the order it wrote them. Where rotated
// files are kept every record is present; where none are, a rotation
// empties the file by design, and what is left of each writer must be the
// end of what it wrote, nothing missing behind a record that is there.
#include <unistd.h>

#include <algorithm>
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

struct Row {
  const char* name;
  int keep;  // LogFileRotateNum
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class RotationStress : public ::testing::TestWithParam<Row> {};

TEST_P(RotationStress, ManyProcessesLeaveEveryRecordWholeOnceAndInOrder) {
  const int keep = GetParam().keep;
  test_support::TempDir dir;
  dir.WriteLogIni({{"LogEnable", "1"},
                   {"LogFileSize", "1"},
                   {"LogFilePath", "stress.log"},
                   {"LogFileRotateNum", std::to_string(keep)}});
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
  const size_t written = kLongRunningWriters * kRecordsPerWriter + kToolLoops * kRunsPerToolLoop;
  test_support::RecordCensus census(expected);
  int files = 0;
  // Oldest first: the census checks each writer's order across the files.
  for (int n = std::max(keep, 0) + 1; n-- > 0;) {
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
  EXPECT_EQ(census.Duplicated(), 0u);
  EXPECT_EQ(census.OutOfOrder(), 0u);
  EXPECT_EQ(census.Gaps(), 0u);
  if (keep > 0) {
    EXPECT_EQ(census.Missing(), 0u);
    // A 1 MiB limit and about 35 MiB of records: dozens of rotations, fewer
    // on a busy machine, where a writer that finds the lock held past its
    // wait budget writes without rotating (23 of 35 at a load of 17).
    EXPECT_GE(files, 10);
  } else {
    EXPECT_EQ(files, 1);
    // The file was emptied, more than once, and holds the latest records.
    EXPECT_GT(census.Missing(), written / 2);
    EXPECT_LT(census.Missing(), written);
  }
  std::cout << "keep " << keep << ": processes " << kLongRunningWriters + kToolLoops
            << ", records " << written << ", files " << files << ", " << census.Summary()
            << ", gaps " << census.Gaps() << ", out of order " << census.OutOfOrder() << "\n";
}

// 400 kept files: enough that nothing drops out.
const Row kRows[] = {{"Keep400", 400}, {"Keep0", 0}};

INSTANTIATE_TEST_SUITE_P(Table, RotationStress, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
