// Writers that find the log file full while another process rotates it, or
// has rotated it already: they follow the path to the new file and leave
// the old one as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::RecordTexts;
using test_support::TempDir;
using test_support::WriteFile;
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
  void Write(const char* text) { m_log->WriteLog(DBGLOG_ONLY, 3, "r.c", 1, "%s", text); }
  // Pads the live file to the limit, so that the next record finds it full.
  void Fill() { ASSERT_EQ(truncate((m_dir / "app.log").c_str(), 1 << 20), 0); }
  // Locks the live file as a rotating process does.
  void HoldLock() {
    m_held = open((m_dir / "app.log").c_str(), O_RDONLY);
    ASSERT_GE(m_held, 0);
    ASSERT_EQ(flock(m_held, LOCK_EX), 0);
  }
  // What the rotating process does to the files.
  void MoveAway() {
    ASSERT_EQ(std::rename((m_dir / "app.log").c_str(), (m_dir / "app_1.log").c_str()), 0);
    WriteFile(m_dir / "app.log", "");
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

TEST_F(RotatedByAnother, AWriterWaitsForTheRotationUnderWayAndFollowsIt) {
  Fill();
  HoldLock();
  std::thread writer([this] { Write("two"); });  // finds the file full and locked
  MoveAway();
  close(m_held);  // the rotation is over
  m_held = -1;
  writer.join();
  EXPECT_EQ(TextsIn("app.log"), Strings{"two"});
  EXPECT_EQ(RecordTexts(RotatedTail()), Strings{});
}

}  // namespace
