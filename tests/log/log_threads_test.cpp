// Several threads writing through one logger while its file rotates: every
// record lands exactly once across the file set and on standard output, and
// no line is torn. Run under ThreadSanitizer as well, where it also shows
// whether the lock-free reads of the switches race with the reload that each
// rotation makes.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kThreads = 4;
constexpr size_t kMaxText = 49150;

struct Load {
  const char* name;
  int logFileSize;    // MiB
  int recordsPerThread;
  size_t longestText;  // every seventh record is this long
  size_t mixedText;    // the others vary between 24 and this
};

void PrintTo(const Load& load, std::ostream* out) { *out << load.name; }

size_t TextLength(const Load& load, int thread, int seq) {
  if (seq % 7 == 3) {
    return load.longestText;
  }
  const unsigned mix = static_cast<unsigned>(thread * 7919 + seq * 104729);
  return 24 + mix % static_cast<unsigned>(load.mixedText - 24);
}

// "thread:seq:length:" followed by one letter up to the length.
std::string RecordText(const Load& load, int thread, int seq) {
  const size_t length = TextLength(load, thread, seq);
  std::string text =
      std::to_string(thread) + ":" + std::to_string(seq) + ":" + std::to_string(length) + ":";
  text.resize(length, static_cast<char>('a' + seq % 26));
  return text;
}

// Counts the records found in a stream of lines and the lines that are not
// one whole record.
struct Census {
  std::map<std::pair<int, int>, int> seen;
  size_t torn = 0;

  void Add(const Load& load, const std::string& content) {
    for (const std::string& line : test_support::SplitLines(content)) {
      const size_t tab = line.find(")]\t");
      int thread = -1;
      int seq = -1;
      size_t length = 0;
      if (tab == std::string::npos ||
          std::sscanf(line.c_str() + tab + 3, "%d:%d:%zu:", &thread, &seq, &length) != 3 ||
          thread < 0 || thread >= kThreads || seq < 0 || seq >= load.recordsPerThread ||
          line.compare(tab + 3, std::string::npos, RecordText(load, thread, seq)) != 0) {
        ++torn;
        continue;
      }
      ++seen[{thread, seq}];
    }
  }

  // Records of the load that are missing, and those found more than once.
  std::pair<size_t, size_t> MissingAndDuplicated(const Load& load) const {
    size_t missing = 0;
    size_t duplicated = 0;
    for (int thread = 0; thread < kThreads; ++thread) {
      for (int seq = 0; seq < load.recordsPerThread; ++seq) {
        const auto found = seen.find({thread, seq});
        missing += found == seen.end() ? 1 : 0;
        duplicated += found != seen.end() && found->second > 1 ? 1 : 0;
      }
    }
    return {missing, duplicated};
  }
};

class ThreadsRotating : public ::testing::TestWithParam<Load> {};

TEST_P(ThreadsRotating, EveryRecordOnceAndWholeInTheFilesAndOnStandardOutput) {
  const Load& load = GetParam();
  const int kept = load.logFileSize == 0 ? kThreads * load.recordsPerThread + 1 : 200;
  test_support::TempDir dir;
  test_support::ScopedChdir cwd(dir.Path());
  test_support::WriteIni(dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\nLogFilePath=t.log\n"
                                     "LogFileSize=" + std::to_string(load.logFileSize) +
                                     "\nLogFileRotateNum=" + std::to_string(kept) + "\n");
  // Just short of the limit, so the first rotations come while all threads
  // are already writing.
  if (load.logFileSize > 0) {
    test_support::WriteFile(dir / "t.log", "");
    ASSERT_EQ(truncate((dir / "t.log").c_str(), (off_t{load.logFileSize} << 20) - 100), 0);
  }
  CCLog log(true);
  ASSERT_TRUE(log.IsLogFileOpen());

  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&load, &log, thread] {
      for (int seq = 0; seq < load.recordsPerThread; ++seq) {
        log.WriteLog(DBGLOG_ONLY, 3, "threads.cpp", seq, "%s",
                     RecordText(load, thread, seq).c_str());
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();

  Census files;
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
    files.Add(load, content);
  }
  Census printed;
  printed.Add(load, out);

  const auto [fileMissing, fileDuplicated] = files.MissingAndDuplicated(load);
  const auto [outMissing, outDuplicated] = printed.MissingAndDuplicated(load);
  EXPECT_EQ(files.torn, 0u);
  EXPECT_EQ(fileMissing, 0u);
  EXPECT_EQ(fileDuplicated, 0u);
  EXPECT_EQ(printed.torn, 0u);
  EXPECT_EQ(outMissing, 0u);
  EXPECT_EQ(outDuplicated, 0u);
  EXPECT_GE(rotated, 8) << "too few rotations to exercise the rotation path";
  std::printf("threads %d, records %d, rotated files %d\n", kThreads,
              kThreads * load.recordsPerThread, rotated);
}

const Load kLoads[] = {
    // Limit 0: every record rotates the whole file set first.
    {"EveryRecordRotates", 0, 40, 200, 100},
    // 1 MiB: long records fill the file every few dozen writes.
    {"LongRecordsRotateEveryMegabyte", 1, 300, kMaxText, 16000},
};

INSTANTIATE_TEST_SUITE_P(Loads, ThreadsRotating, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
