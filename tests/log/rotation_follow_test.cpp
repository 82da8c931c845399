// Writers that find the log file full while another process rotates it, or
// has rotated it already: they wait for its rotation lock, follow the path
// to the new file and leave the old one as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::RecordTexts;
using test_support::TempDir;
using Strings = std::vector<std::string>;

// A logger in a temporary directory writing app.log, full at 1 MiB, and
// the other process's side: moving the file away and holding its lock.
class RotatedByAnother : public ::testing::Test {
protected:
  void SetUp() override {
    test_support::WriteIni(m_dir.Path(),
                           "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=3\nLogFilePath=app.log\n");
    m_log.emplace(true);
    Write("one");
  }
  void TearDown() override {
    if (m_held >= 0) {
      close(m_held);
    }
  }
  // Starts again from SetUp's state, in the emptied directory.
  void Restart() {
    m_log.reset();
    m_dir.Clear();
    SetUp();
  }
  void Write(const char* text) { m_log->WriteLog(DBGLOG_ONLY, 3, "r.c", 1, "%s", text); }
  // Pads the live file to the limit, so that the next record finds it full.
  void Fill() { ASSERT_EQ(truncate((m_dir / "app.log").c_str(), 1 << 20), 0); }
  // Locks the live file as a rotating process does.
  void HoldLock() {
    m_held = open((m_dir / "app.log").c_str(), O_RDONLY);
    ASSERT_GE(m_held, 0);
    ASSERT_EQ(flock(m_held, LOCK_EX), 0);
  }
  // Ends the rotating process's hold.
  void ReleaseLock() {
    close(m_held);
    m_held = -1;
  }
  // What the rotating process does to the files. The fresh file is made
  // without emptying what is at the name: a writer that found the name
  // empty meanwhile may have made it, and written its record there.
  void MoveAway() {
    ASSERT_EQ(std::rename((m_dir / "app.log").c_str(), (m_dir / "app_1.log").c_str()), 0);
    const int fresh = open((m_dir / "app.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fresh, 0);
    close(fresh);
  }
  Strings TextsIn(const char* name) const { return RecordTexts(ReadFile(m_dir / name)); }
  // The records of the rotated file, behind the padding.
  std::string RotatedTail() const {
    const std::string content = ReadFile(m_dir / "app_1.log");
    return content.substr(content.find_last_of('\0') + 1);
  }

  TempDir m_dir;
  test_support::ScopedChdir m_cwd{m_dir.Path()};
  std::optional<CCLog> m_log;
  int m_held = -1;
};

TEST_F(RotatedByAnother, AWriterFollowsTheNewFile) {
  Fill();
  MoveAway();
  Write("two");
  EXPECT_EQ(TextsIn("app.log"), Strings{"two"});
  EXPECT_EQ(RecordTexts(RotatedTail()), Strings{});
}

// The writer is seen waiting while the lock is held; only then does the
// holder rotate, and the record lands in the fresh file: as soon as the
// name holds it, or after the release. A writer that did not wait would
// have written into the full file, or rotated it itself, before the holder
// moved anything. A record found in the file rotated away may mean that
// the writer's wait ran out while this thread was not running (on a busy
// machine), so that attempt is made again; a writer that never follows
// fails every one.
TEST_F(RotatedByAnother, AWriterWaitsForTheRotationUnderWayAndFollowsIt) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    Fill();
    HoldLock();
    test_support::WatchedThread writer([this] { Write("two"); });  // finds the file full and locked
    const bool waited = writer.WaitUntilAsleep();
    MoveAway();
    ReleaseLock();  // the rotation is over
    writer.Join();
    ASSERT_TRUE(waited) << "the writer returned without waiting for the held lock";
    if (TextsIn("app.log").empty() && attempt < kAttempts) {
      Restart();
      continue;
    }
    EXPECT_EQ(TextsIn("app.log"), Strings{"two"}) << "attempt " << attempt;
    EXPECT_EQ(RecordTexts(RotatedTail()), Strings{});
    break;
  }
}

}  // namespace
