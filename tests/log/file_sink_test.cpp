// The file sink driven directly, one behaviour a row: what a full file
// becomes at each LogFileRotateNum, when the settings are loaded again,
// a writer that may not read the file, a child sharing the descriptor, a
// record glued to a fragment after a foreign emptying, the shift alone, and
// a batch of lines glued to a fragment or cut short by a full device.
#include "log/file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using Strings = std::vector<std::string>;

class FileSinkTest : public ::testing::Test {
protected:
  void SetUp() override { m_settings.path = m_dir / "app.log"; }

  // A sink opened on app.log, which holds content first, with m_settings;
  // a reload after a rotation is counted and keeps them.
  FileSink& Open(const std::string& content) {
    WriteFile(m_dir / "app.log", content);
    m_sink = std::make_unique<FileSink>(m_start, "nobody-such", "file_sink_test", [this] {
      ++m_reloads;
      return std::optional<LogFileSettings>();
    });
    EXPECT_TRUE(m_sink->Open(m_settings));
    return *m_sink;
  }
  // Hands the sink m_settings, changed since it was opened.
  void Apply() { EXPECT_TRUE(m_sink->Open(m_settings)); }
  FileSink::Result Write(const std::string& text) {
    const std::string line = text + "\n";
    return m_sink->Write(line.data(), line.size());
  }
  Strings Lines(const std::string& name) const {
    return test_support::SplitLines(ReadFile(m_dir / name));
  }

  TempDir m_dir;
  StartDirectory m_start;
  LogFileSettings m_settings{"", 1 << 20, 2};
  int m_reloads = 0;
  std::unique_ptr<FileSink> m_sink;
};

// What one record does to a full file: the table of LogFileRotateNum.
TEST_F(FileSinkTest, FullFileAtEachKeep) {
  const struct {
    const char* name;
    int keep;
    Strings live, first, second;
  } cases[] = {
      {"keep 0 empties the file", 0, {"new"}, {}, {}},
      {"keep 1 drops the oldest", 1, {"new"}, {"full"}, {}},
      {"keep 2 shifts the chain", 2, {"new"}, {"full"}, {"older"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_dir / "app_1.log", "older\n");
    std::remove((m_dir / "app_2.log").c_str());
    m_settings.keep = c.keep;
    m_settings.limitBytes = 5;
    m_reloads = 0;
    Open("full\n");
    EXPECT_EQ(Write("new"), FileSink::Result::kWritten);
    EXPECT_EQ(Lines("app.log"), c.live);
    if (c.keep > 0) {
      EXPECT_EQ(Lines("app_1.log"), c.first);
    }
    EXPECT_EQ(FileExists(m_dir / "app_2.log"), !c.second.empty());
    if (!c.second.empty()) {
      EXPECT_EQ(Lines("app_2.log"), c.second);
    }
    EXPECT_EQ(m_reloads, 1) << "settings are loaded again once a rotation is done";
    EXPECT_EQ(test_support::ModeOf(m_dir / "app.log"), 0622);
  }
}

// Below the limit nothing moves and nothing is reloaded; when a rename
// fails nothing moved either: the record is appended and no reload is
// asked for, and no record tries again until the file has grown by a
// sixteenth of its limit, 16 KiB at least.
TEST_F(FileSinkTest, FailedRotationWaitsForGrowthAndReloadsNothing) {
  m_settings.limitBytes = 1000;
  Open("");
  EXPECT_EQ(Write("below"), FileSink::Result::kWritten);
  EXPECT_EQ(m_reloads, 0);

  m_settings.limitBytes = 1;
  m_settings.keep = 1;
  Apply();
  ASSERT_EQ(mkdir((m_dir / "app_1.log").c_str(), 0755), 0);
  WriteFile(m_dir / "app_1.log/blocker", "");
  EXPECT_EQ(Write("blocked"), FileSink::Result::kWritten);
  EXPECT_EQ(m_reloads, 0);
  EXPECT_EQ(Lines("app.log"), (Strings{"below", "blocked"}));

  ASSERT_EQ(unlink((m_dir / "app_1.log/blocker").c_str()), 0);
  ASSERT_EQ(rmdir((m_dir / "app_1.log").c_str()), 0);
  EXPECT_EQ(Write("waits"), FileSink::Result::kWritten);
  EXPECT_FALSE(FileExists(m_dir / "app_1.log"));

  const std::string path = m_dir / "app.log";
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  ASSERT_EQ(truncate(path.c_str(), info.st_size + 16 * 1024), 0);
  EXPECT_EQ(Write("rotated"), FileSink::Result::kWritten);
  EXPECT_EQ(m_reloads, 1);
  EXPECT_TRUE(FileExists(m_dir / "app_1.log"));
  EXPECT_EQ(Lines("app.log"), Strings{"rotated"});
}

// A fragment left at the end of a file that another process emptied and
// refilled to exactly where this writer's last record ended: with
// LogFileRotateNum 0 such emptying is expected, so landing at the own last
// end proves nothing, the glued copy is found, and the record is written
// again on a line of its own.
TEST_F(FileSinkTest, KeepZeroChecksTheLineStartAfterAForeignEmptying) {
  m_settings.keep = 0;
  Open("");
  ASSERT_EQ(Write("first"), FileSink::Result::kWritten);
  const std::string fragment(std::string("first\n").size(), 'x');  // no newline
  WriteFile(m_dir / "app.log", fragment);
  EXPECT_EQ(Write("second"), FileSink::Result::kWritten);
  EXPECT_EQ(Lines("app.log"), (Strings{fragment + "second", "second"}));
}

// A forked child that shares the descriptor moves the offset that tells
// a writer where its record landed; records of both stay whole and single.
TEST_F(FileSinkTest, ChildSharingTheDescriptorLosesAndDoublesNothing) {
  Open("");
  constexpr int kRecords = 300;
  const pid_t child = test_support::StartChild([this] {
    for (int n = 0; n < kRecords; ++n) {
      if (Write("child " + std::to_string(n)) != FileSink::Result::kWritten) {
        return 1;
      }
    }
    return 0;
  });
  for (int n = 0; n < kRecords; ++n) {
    ASSERT_EQ(Write("parent " + std::to_string(n)), FileSink::Result::kWritten);
  }
  ASSERT_EQ(test_support::WaitChild(child), 0);
  Strings lines = Lines("app.log");
  std::sort(lines.begin(), lines.end());
  Strings expected;
  for (int n = 0; n < kRecords; ++n) {
    expected.push_back("child " + std::to_string(n));
    expected.push_back("parent " + std::to_string(n));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// ShiftFiles moves the files up and makes no fresh file: the open file
// keeps taking records under its new name until one finds it full.
TEST_F(FileSinkTest, ShiftFilesLeavesTheOpenFileOpenUnderItsNewName) {
  Open("live\n");
  m_sink->ShiftFiles();
  EXPECT_FALSE(FileExists(m_dir / "app.log"));
  EXPECT_EQ(Write("after"), FileSink::Result::kWritten);
  EXPECT_EQ(Lines("app_1.log"), (Strings{"live", "after"}));
  EXPECT_EQ(m_reloads, 0);
}

// A batch of three lines, each with its own result.
struct BatchOfThree {
  explicit BatchOfThree(size_t length) {
    for (size_t n = 0; n < texts.size(); ++n) {
      texts[n] = std::string(length, static_cast<char>('a' + n)) + "\n";
      lines[n].data = texts[n].data();
      lines[n].size = texts[n].size();
      pointers[n] = &lines[n];
    }
  }
  std::vector<FileSink::Result> Results() const {
    return {lines[0].result, lines[1].result, lines[2].result};
  }
  std::string Text(size_t n) const { return texts[n].substr(0, texts[n].size() - 1); }

  std::array<std::string, 3> texts;
  std::array<FileSink::Line, 3> lines;
  std::array<FileSink::Line*, 3> pointers;
};

// A batch that lands glued to a fragment: its first line is written once
// more, alone, on a line of its own; the lines behind it stand once.
TEST_F(FileSinkTest, BatchGluedToAFragmentRepeatsItsFirstLineAlone) {
  Open("fragment");
  BatchOfThree batch(3);
  m_sink->WriteBatch(batch.pointers.data(), 3);
  EXPECT_EQ(batch.Results(), std::vector<FileSink::Result>(3, FileSink::Result::kWritten));
  EXPECT_EQ(Lines("app.log"),
            (Strings{"fragment" + batch.Text(0), batch.Text(1), batch.Text(2), batch.Text(0)}));
}

// A batch that the device takes only in part fails exactly the lines it
// did not take whole; the cut line is tried again whole and refused.
TEST_F(FileSinkTest, BatchOnAFullDeviceFailsExactlyTheLinesNotTaken) {
  ASSERT_EQ(mkdir((m_dir / "mnt").c_str(), 0755), 0);
  std::string whyNot;
  const auto mount = test_support::ScopedMount::Tmpfs(m_dir / "mnt", 65536, &whyNot);
  if (!mount) {
    GTEST_SKIP() << whyNot;
  }
  using R = FileSink::Result;
  const struct {
    const char* name;
    off_t freeBytes;
    std::vector<R> results;
    Strings lines;  // of the file afterwards, by the letters of the lines
  } cases[] = {
      // 1,500-byte lines: two fit into the page left, the third is cut.
      {"a page left", 4096, {R::kWritten, R::kWritten, R::kFailed}, {"a", "b", "c-cut"}},
      {"nothing left", 0, {R::kFailed, R::kFailed, R::kFailed}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((m_dir / "mnt/filler").c_str());
    m_settings.path = m_dir / "mnt/app.log";
    WriteFile(m_settings.path, "");
    m_sink = std::make_unique<FileSink>(m_start, "nobody-such", "file_sink_test");
    ASSERT_TRUE(m_sink->Open(m_settings));
    test_support::FillDevice(m_dir / "mnt/filler", c.freeBytes);
    BatchOfThree batch(1499);
    m_sink->WriteBatch(batch.pointers.data(), 3);
    EXPECT_EQ(batch.Results(), c.results);
    for (const FileSink::Line& line : batch.lines) {
      if (line.result == R::kFailed) {
        EXPECT_EQ(line.error, ENOSPC);
      }
    }
    const std::string content = ReadFile(m_settings.path);
    std::string expected;
    for (const std::string& letter : c.lines) {
      const size_t n = static_cast<size_t>(letter[0] - 'a');
      expected += letter.size() == 1 ? batch.texts[n]
                                     : batch.texts[n].substr(0, 4096 - expected.size());
    }
    EXPECT_EQ(content, expected);
    m_sink.reset();
  }
}

// The system calls of a run of sink_writer, as strace -c counts them.
long CountCalls(const std::string& path, int keep, uint64_t limit, int records,
                const std::string& cwd) {
  const std::string summary = cwd + "/calls." + std::to_string(records);
  std::vector<std::string> argv{"/usr/bin/strace", "-f", "-qq", "-c", "-o", summary};
  for (const std::string& word :
       test_support::AsNobody({SINK_WRITER_PATH, path, std::to_string(keep),
                               std::to_string(limit), std::to_string(records)})) {
    argv.push_back(word);
  }
  const auto run = test_support::RunProcess(argv, cwd, {test_support::WithoutLeakChecks()});
  EXPECT_EQ(run.exitCode, 0);
  std::istringstream lines(ReadFile(summary));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
      words.push_back(word);
    }
    if (!words.empty() && words.back() == "total" && words.size() >= 4) {
      return std::stol(words[3]);
    }
  }
  ADD_FAILURE() << "no total in " << summary;
  return -1;
}

// A writer that may write the file but not read it (any other user under
// mode 0622) cannot rotate it: at a full file it asks for no lock and
// reloads nothing, but checks that the name still holds its file and
// writes: at most 4 calls a record, where asking for the lock and a reload
// every time cost 84.
TEST_F(FileSinkTest, WriterThatMayNotReadAFullFileCostsFourCallsARecord) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root";
  }
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
  WriteFile(m_dir / "app.log", "full\n");
  ASSERT_EQ(chmod((m_dir / "app.log").c_str(), 0622), 0);
  const std::string path = m_dir / "app.log";
  constexpr int kRecords = 200;
  const long once = CountCalls(path, 5, 1, kRecords, m_dir.Path());
  const long twice = CountCalls(path, 5, 1, 2 * kRecords, m_dir.Path());
  const double perRecord = static_cast<double>(twice - once) / kRecords;
  std::printf("system calls a record, writer that may not read a full file: %.2f\n", perRecord);
  EXPECT_LE(perRecord, 4.0);
  EXPECT_FALSE(FileExists(m_dir / "app_1.log"));
  EXPECT_EQ(Lines("app.log").size(), 1u + 3 * kRecords);
}

}  // namespace
