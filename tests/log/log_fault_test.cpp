// A long-running writer (one CCLog object) meeting real faults: a full
// device, its log directory removed, a rename that fails halfway up the
// chain, log.ini that is no file to read. Each write returns, standard
// output and the system log go on getting their copies, and every record
// already in the file stays there whole.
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

Strings Numbered(const std::string& prefix, int from, int to) {
  Strings texts;
  for (int n = from; n < to; ++n) {
    texts.push_back(prefix + std::to_string(n));
  }
  return texts;
}

TEST_F(Faults, DevFullTakesNothingAndTheSystemLogIsToldOfEveryRecord) {
  StartWriter({{"LogFilePath", "/dev/full"}});
  ASSERT_TRUE(m_log->IsLogFileOpen());
  const Strings records = Numbered("record ", 0, 3);
  for (const std::string& text : records) {
    Write(text);
  }
  EXPECT_EQ(Printed(), records);
  Strings logged;
  for (const std::string& text : records) {
    logged.push_back("log file write failed: /dev/full: No space left on device");
    logged.push_back(text);
  }
  ExpectLogged(logged);
}

// 64 KiB of tmpfs filled up but for one page: the first records fit, the
// one that crosses into the next page is cut short, later ones are
// dropped whole. The fragment stays (nothing cuts the live file: another
// writer may be appending behind it); once space is free again the next
// record lands glued to it and is written once more on a line of its own.
TEST_F(Faults, FullDeviceDropsWholeRecordsAndKeepsThoseWritten) {
  ASSERT_EQ(mkdir((m_dir / "mnt").c_str(), 0755), 0);
  std::string whyNot;
  const auto mount = test_support::ScopedMount::Tmpfs(m_dir / "mnt", 65536, &whyNot);
  if (!mount) {
    GTEST_SKIP() << whyNot;
  }
  StartWriter({{"LogFilePath", "mnt/app.log"}});
  ASSERT_TRUE(m_log->IsLogFileOpen());
  test_support::FillDevice(m_dir / "mnt/filler", 4096);
  Strings before = Numbered("before ", 0, 6);
  for (std::string& text : before) {
    text.append(900, '.');  // about a quarter of a page per line
  }
  for (const std::string& text : before) {
    Write(text);
  }
  Strings kept = Texts(ReadFile(m_dir / "mnt/app.log"));
  // The records that made it: those before the first one missing or changed.
  const size_t fitted = static_cast<size_t>(
      std::mismatch(kept.begin(), kept.end(), before.begin(), before.end()).first - kept.begin());
  ASSERT_GT(fitted, 0u) << "not even the first record fitted";
  ASSERT_LT(fitted, before.size()) << "the device did not fill up";
  kept.resize(fitted);

  std::filesystem::remove(m_dir / "mnt/filler");
  const Strings after = Numbered("after ", 0, 2);
  for (const std::string& text : after) {
    Write(text);
  }
  Strings lines = Texts(ReadFile(m_dir / "mnt/app.log"));
  ASSERT_EQ(lines.size(), fitted + 1 + after.size());
  EXPECT_TRUE(test_support::IsCutShortThenGlued(lines[fitted], before[fitted], after[0]))
      << lines[fitted];
  lines.erase(lines.begin() + static_cast<long>(fitted));
  Strings expected = kept;
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(lines, expected);
  expected = before;
  expected.insert(expected.end(), after.begin(), after.end());
  EXPECT_EQ(Printed(), expected);
  // Each record the file did not take, the one cut short included, is
  // reported before the system log gets it.
  Strings logged;
  for (size_t n = 0; n < expected.size(); ++n) {
    if (n >= fitted && n < before.size()) {
      logged.push_back("log file write failed: mnt/app.log: No space left on device");
    }
    logged.push_back(expected[n]);
  }
  ExpectLogged(logged);
}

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

// A log.ini that is no file to read is passed over like an unreadable one,
// without waiting on it: ./conf/log.ini is read instead.
TEST_F(Faults, LogIniThatIsADirectoryOrAFifoIsPassedOver) {
  ASSERT_EQ(mkdir((m_dir / "conf").c_str(), 0755), 0);
  test_support::WriteLogIni(m_dir / "conf", {{"LogEnable", "1"}, {"LogFilePath", "conf.log"}});
  const struct {
    const char* name;
    int (*make)(const char* path);
  } rows[] = {
      {"directory", [](const char* path) { return mkdir(path, 0755); }},
      {"fifo", [](const char* path) { return mkfifo(path, 0644); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.make((m_dir / "log.ini").c_str()), 0);
    CCLog log(true);
    EXPECT_TRUE(log.IsLogEnabled());
    EXPECT_STREQ(log.GetLogFilePath(), "conf.log");
    std::filesystem::remove(m_dir / "log.ini");
  }
}

}  // namespace
