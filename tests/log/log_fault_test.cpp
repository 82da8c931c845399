// A long-running writer (one CCLog object) meeting real faults that only a
// writer which outlives a record can meet: its log directory removed, a
// reopen that fails, a rename that fails halfway up the chain. Each write
// returns, standard output and the system log go on getting their copies,
// and every record already in the file stays there whole. The faults both
// writers meet are tests/faults/writer_fault_table_test.cpp's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

using test_support::FileExists;
using test_support::IniKeys;
using test_support::ReadFile;
using test_support::Strings;
using test_support::WriteFile;
constexpr auto Texts = test_support::RecordTexts;

// A writer in a temporary directory, its standard output captured and the
// system log received; without a receiver the checks of the system log
// mark the test skipped.
class Faults : public test_support::LoggerTest {
protected:
  void SetUp() override { StartSyslog(); }

  // Starts a writer with logging and standard output on and keys.
  void StartWriter(const IniKeys& keys) {
    IniKeys all{{"LogEnable", "1"}, {"LogEnableStdOutput", "1"}};
    all.insert(all.end(), keys.begin(), keys.end());
    Start(all);
  }
  void Write(const std::string& text) { LoggerTest::Write(text, BOTH); }
};

// Below the limit the writer goes on appending to the file it holds open,
// unlinked as it is; at a rotation it finds the path gone, reports the
// failed reopen once, writes the record that met it into the file it
// holds, and skips the file from then on until an open is tried again.
TEST_F(Faults, LogDirectoryRemovedUnderARunningWriter) {
  const struct {
    const char* name;
    const char* logFileSize;
    bool fileKeptOpen;
    Strings unlinkedTexts;  // what the file held open received
  } rows[] = {{"below the limit", "20", true, {"before", "after 1", "after 2"}},
              {"at a rotation", "0", false, {"before", "after 1"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(mkdir((m_dir / "logs").c_str(), 0755), 0);
    StartWriter({{"LogFilePath", "logs/app.log"},
                 {"LogFileRotateNum", "3"},
                 {"LogFileSize", row.logFileSize}});
    Write("before");
    // Held open to read what lands in the file once its name is gone.
    std::unique_ptr<FILE, int (*)(FILE*)> reader(fopen((m_dir / "logs/app.log").c_str(), "r"),
                                                 fclose);
    ASSERT_NE(reader, nullptr);
    std::filesystem::remove_all(m_dir / "logs");
    Write("after 1");
    Write("after 2");

    EXPECT_EQ(m_log->IsLogFileOpen(), row.fileKeptOpen);
    std::string unlinked(1 << 16, '\0');
    unlinked.resize(fread(unlinked.data(), 1, unlinked.size(), reader.get()));
    EXPECT_EQ(Texts(unlinked), row.unlinkedTexts);
    EXPECT_EQ(Printed(), (Strings{"before", "after 1", "after 2"}));
    Strings expected{"before", "after 1", "after 2"};
    if (!row.fileKeptOpen) {
      expected.insert(expected.begin() + 1,
                      "Halvistor is unable to open the file logs/app.log for error code = 2");
    }
    ExpectLogged(expected);
    m_log.reset();
  }
}

// A rotation reloads log.ini, whose LogFilePath now names a directory that
// is not there yet: the open fails and is reported once. A record a little
// later, once the directory has been made, opens the new file and lands
// in it: a long-running writer does not lose its log file for good.
TEST_F(Faults, FailedReopenIsTriedAgainUntilItSucceeds) {
  StartWriter({{"LogFilePath", "app.log"}, {"LogFileSize", "0"}, {"LogFileRotateNum", "2"}});
  Write("before");
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\nLogFilePath=later/app.log\n");
  Write("while missing 1");  // rotates; the reopen fails
  Write("while missing 2");
  EXPECT_FALSE(m_log->IsLogFileOpen());
  ASSERT_EQ(mkdir((m_dir / "later").c_str(), 0755), 0);

  // The open is tried again at most once a second: write until a record
  // lands, within a bound far beyond that; to the file alone, so that the
  // receiver's short queue does not fill.
  Strings afterwards;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FileExists(m_dir / "later/app.log") && std::chrono::steady_clock::now() < deadline) {
    afterwards.push_back("again " + std::to_string(afterwards.size()));
    LoggerTest::Write(afterwards.back(), DBGLOG_ONLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(m_log->IsLogFileOpen()) << "the open was not tried again";
  LoggerTest::Write("last", DBGLOG_ONLY);
  EXPECT_EQ(Texts(ReadFile(m_dir / "later/app.log")), (Strings{afterwards.back(), "last"}));
  // The failure is reported once, until an open succeeds.
  ExpectLogged({"before", "Halvistor is unable to open the file later/app.log for error code = 2",
                "while missing 1", "while missing 2"});
}

// app_2.log is a mount point, so its rename fails halfway up the chain:
// app_3.log has moved up, nothing below app_2.log moves, and the live file
// keeps its records and takes the new one. Once the fault is gone the next
// record completes the shift, and every record is still somewhere.
TEST_F(Faults, RenameFailingHalfwayUpTheChainLosesNothing) {
  WriteFile(m_dir / "app_1.log", "one\n");
  WriteFile(m_dir / "app_2.log", "two\n");
  WriteFile(m_dir / "app_3.log", "three\n");
  std::string whyNot;
  auto pinned = test_support::ScopedMount::BindOverItself(m_dir / "app_2.log", &whyNot);
  if (!pinned) {
    GTEST_SKIP() << whyNot;
  }
  m_dir.WriteLogIni({{"LogEnable", "1"}, {"LogFilePath", "app.log"}});
  CCLog(true).WriteLog(DBGLOG_ONLY, test_support::kInfo, "f.c", 1, "live");
  StartWriter({{"LogFilePath", "app.log"}, {"LogFileSize", "0"}, {"LogFileRotateNum", "4"}});
  Write("r");
  EXPECT_EQ(ReadFile(m_dir / "app_4.log"), "three\n");
  EXPECT_FALSE(FileExists(m_dir / "app_3.log"));
  EXPECT_EQ(ReadFile(m_dir / "app_2.log"), "two\n");
  EXPECT_EQ(ReadFile(m_dir / "app_1.log"), "one\n");
  EXPECT_EQ(Texts(ReadFile(m_dir / "app.log")), (Strings{"live", "r"}));

  // The failed rotation is tried again once the file has grown by 16 KiB.
  ASSERT_TRUE(pinned->Unmount());
  const std::string grown(16 * 1024, 'x');
  Write(grown);
  Write("s");
  EXPECT_EQ(ReadFile(m_dir / "app_4.log"), "three\n");
  EXPECT_EQ(ReadFile(m_dir / "app_3.log"), "two\n");
  EXPECT_EQ(ReadFile(m_dir / "app_2.log"), "one\n");
  EXPECT_EQ(Texts(ReadFile(m_dir / "app_1.log")), (Strings{"live", "r", grown}));
  EXPECT_EQ(Texts(ReadFile(m_dir / "app.log")), Strings{"s"});
  EXPECT_EQ(Printed(), (Strings{"r", grown, "s"}));
}

}  // namespace
