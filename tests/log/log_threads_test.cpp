// Several threads writing through one logger while its file rotates: every
// record lands exactly once across the file set and on standard output, and
// no line is torn, whether written alone or in a batch with the lines of
// other threads. Run under ThreadSanitizer as well, where it also shows
// whether the lock-free reads of the switches race with the reload that each
// rotation makes.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/logger_test.h"

namespace {

constexpr size_t kMaxText = 49150;

struct Load {
  const char* name;
  int threads;
  int logFileSize;    // MiB
  int recordsPerThread;
  size_t longestText;  // every seventh record is this long
  size_t mixedText;    // the others vary between 24 and this
  int minimumRotations;
};

void PrintTo(const Load& load, std::ostream* out) { *out << load.name; }

size_t TextLength(const Load& load, int thread, int seq) {
  if (seq % 7 == 3) {
    return load.longestText;
  }
  const unsigned mix = static_cast<unsigned>(thread * 7919 + seq * 104729);
  return 24 + mix % static_cast<unsigned>(load.mixedText - 24);
}

std::string RecordText(const Load& load, int thread, int seq) {
  return test_support::CensusText(thread, static_cast<size_t>(seq), TextLength(load, thread, seq));
}

class ThreadsRotating : public ::testing::TestWithParam<Load> {};

TEST_P(ThreadsRotating, EveryRecordOnceAndWholeInTheFilesAndOnStandardOutput) {
  const Load& load = GetParam();
  const int writers = load.threads;
  const int kept = load.logFileSize == 0 ? writers * load.recordsPerThread + 1 : 200;
  test_support::TempDir dir;
  test_support::ScopedChdir cwd(dir.Path());
  dir.WriteLogIni({{"LogEnable", "1"},
                   {"LogEnableStdOutput", "1"},
                   {"LogFilePath", "t.log"},
                   {"LogFileSize", std::to_string(load.logFileSize)},
                   {"LogFileRotateNum", std::to_string(kept)}});
  // Just short of the limit, so the first rotations come while all threads
  // are already writing.
  if (load.logFileSize > 0) {
    test_support::WriteFile(dir / "t.log", "");
    ASSERT_EQ(truncate((dir / "t.log").c_str(), (off_t{load.logFileSize} << 20) - 100), 0);
  }
  CCLog log(true);
  ASSERT_TRUE(log.IsLogFileOpen());

  test_support::StdoutCapture capture;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < writers; ++thread) {
    threads.emplace_back([&load, &log, thread] {
      for (int seq = 0; seq < load.recordsPerThread; ++seq) {
        log.WriteLog(DBGLOG_ONLY, test_support::kInfo, "threads.cpp", seq, "%s",
                     RecordText(load, thread, seq).c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::string out = capture.Finish();

  const std::vector<size_t> expected(writers, static_cast<size_t>(load.recordsPerThread));
  test_support::RecordCensus files(expected);
  int rotated = 0;
  for (int n = 0; n <= kept; ++n) {
    char name[ROTATED_NAME_SIZE];
    FormatRotatedName("t.log", n, name, sizeof name);
    if (!test_support::FileExists(name)) {
      continue;
    }
    rotated += n > 0 ? 1 : 0;
    std::string content = test_support::ReadFile(name);
    content.erase(0, content.find_first_not_of('\0'));  // the pre-sized start holds no record
    EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends in a partial line";
    files.Add(content);
  }
  test_support::RecordCensus printed(expected);
  printed.Add(out);

  EXPECT_EQ(files.Torn(), 0u);
  EXPECT_EQ(files.Missing(), 0u);
  EXPECT_EQ(files.Duplicated(), 0u);
  EXPECT_EQ(printed.Torn(), 0u);
  EXPECT_EQ(printed.Missing(), 0u);
  EXPECT_EQ(printed.Duplicated(), 0u);
  EXPECT_GE(rotated, load.minimumRotations) << "too few rotations to exercise the rotation path";
  std::printf("threads %d, records %d, rotated files %d\n", writers,
              writers * load.recordsPerThread, rotated);
}

const Load kLoads[] = {
    // Limit 0: every record rotates the whole file set first.
    {"EveryRecordRotates", 4, 0, 40, 200, 100, 8},
    // 1 MiB: long records fill the file every few dozen writes.
    {"LongRecordsRotateEveryMegabyte", 4, 1, 300, kMaxText, 16000, 8},
    // Many threads, short records: lines queue while another thread writes
    // and go out in batches, of which some meet a rotation.
    {"SixteenThreadsWriteInBatches", 16, 1, 1500, 2000, 300, 2},
};

INSTANTIATE_TEST_SUITE_P(Loads, ThreadsRotating, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock that writers hand on to one another is also taken by threads
// that only read or reload the settings. A line queued behind such a
// holder, or handed the lead while one holds the lock, still goes into the
// file once and whole, and every WriteLog returns: the test ends.
TEST(ThreadsBesideReaders, LockHoldersThatDoNotWriteHoldUpNoRecord) {
  constexpr int kWriters = 6;
  constexpr int kRecords = 3000;
  test_support::TempDir dir;
  test_support::ScopedChdir cwd(dir.Path());
  dir.WriteLogIni({{"LogEnable", "1"}, {"LogFilePath", "t.log"}, {"LogFileSize", "4096"}});
  CCLog log(true);
  ASSERT_TRUE(log.IsLogFileOpen());

  std::atomic<int> writing{kWriters};
  std::vector<std::thread> threads;
  for (int reader = 0; reader < 2; ++reader) {
    threads.emplace_back([&log, &writing, reader] {
      while (writing.load() > 0) {
        if (reader == 0) {
          EXPECT_TRUE(log.LoadConfig());
        } else {
          EXPECT_EQ(log.GetLogFileSize(), 4096);
          EXPECT_TRUE(log.IsLogFileOpen());
        }
      }
    });
  }
  for (int thread = 0; thread < kWriters; ++thread) {
    threads.emplace_back([&log, &writing, thread] {
      for (int seq = 0; seq < kRecords; ++seq) {
        log.WriteLog(DBGLOG_ONLY, test_support::kInfo, "readers.cpp", seq, "%s",
                     test_support::CensusText(thread, static_cast<size_t>(seq), 40).c_str());
      }
      writing.fetch_sub(1);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  test_support::RecordCensus census(std::vector<size_t>(kWriters, kRecords));
  census.Add(test_support::ReadFile(dir / "t.log"));
  EXPECT_EQ(census.Missing(), 0u);
  EXPECT_EQ(census.Duplicated(), 0u);
  EXPECT_EQ(census.Torn(), 0u);
}

}  // namespace
