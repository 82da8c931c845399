// The file sink when memory runs out during a rotation: each allocation of
// one record's way through a full file is made to fail in turn, alone and
// with every later one, and the record must land once or fail with ENOMEM
// for its writer to report, never vanish. A program of its own: it
// replaces the global new (tests/support/replaced_new.h).
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "log/file_sink.h"
#include "tests/support/levels.h"
#include "tests/support/logger_test.h"
#include "tests/support/replaced_new.h"
#include "tests/support/syslog_receiver.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// SimpleIni's LoadData returns SI_NOMEM without freeing its copy of the
// file when an allocation fails while it parses, so a read of log.ini cut
// short by a shortage leaks that copy. That is the library's to mend;
// LeakSanitizer is told of it, and of nothing else.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:CSimpleIniTempl*LoadData\n";
}
#endif

namespace {

using test_support::kInfo;
using test_support::ReadFile;
using test_support::Strings;
using test_support::TempDir;
using test_support::WithFailingAllocation;
using test_support::WriteFile;

// How many times text occurs in the file set of app.log: as a line, or
// as a record's text when records is true.
int Copies(const TempDir& dir, const std::string& text, bool records = false) {
  int copies = 0;
  for (const char* name : {"app.log", "app_1.log", "app_2.log"}) {
    const std::string content = ReadFile(dir / name);
    for (const std::string& line : records ? test_support::RecordTexts(content)
                                           : test_support::SplitLines(content)) {
      copies += line == text ? 1 : 0;
    }
  }
  return copies;
}

// The allocations of one record that rotates a full file (the owner's
// name looked up, the rotated names listed and moved, the fresh file
// made, the settings handed back), each made to fail: only that one, then
// that one and all after it. The sweep ends at the first allocation that
// the record never reaches.
TEST(FileSinkAllocation, RecordAtFullFileLandsOnceOrFailsWithEnomem) {
  for (const bool failAfter : {false, true}) {
    bool reached = true;
    for (long allocation = 0; reached; ++allocation) {
      SCOPED_TRACE(std::string(failAfter ? "from" : "only") + " allocation " +
                   std::to_string(allocation));
      const TempDir dir;
      WriteFile(dir / "app.log", "full\n");
      WriteFile(dir / "app_1.log", "older\n");
      StartDirectory start;
      FileSink sink(start, "nobody-such", "file_sink_alloc_test",
                    [] { return std::optional<LogFileSettings>(); });
      ASSERT_TRUE(sink.Open({dir / "app.log", 5, 2}));
      const std::string line = "new\n";
      const std::string after = "after\n";

      FileSink::Result result = FileSink::Result::kNoFile;
      reached = WithFailingAllocation(allocation, failAfter,
                                      [&] { result = sink.Write(line.data(), line.size()); });
      const int error = sink.WriteError();

      if (result == FileSink::Result::kWritten) {
        EXPECT_EQ(1, Copies(dir, "new"));
      } else {
        EXPECT_EQ(FileSink::Result::kFailed, result);
        EXPECT_EQ(ENOMEM, error);
        EXPECT_EQ(0, Copies(dir, "new"));
      }
      // Logging goes on once memory is back.
      EXPECT_EQ(FileSink::Result::kWritten, sink.Write(after.data(), after.size()));
      EXPECT_EQ(1, Copies(dir, "after"));
    }
  }
}

// The same through the logger, which also reads log.ini again after the
// rotation, from a thread of its own, whose first record makes the
// thread's line: the record lands once, or its loss is reported.
class LoggerAllocation : public test_support::LoggerTest {};

TEST_F(LoggerAllocation, RecordAtFullFileLandsOnceOrIsReported) {
  StartSyslog();
  for (const bool failAfter : {false, true}) {
    bool reached = true;
    for (long allocation = 0; reached; ++allocation) {
      SCOPED_TRACE(std::string(failAfter ? "from" : "only") + " allocation " +
                   std::to_string(allocation));
      m_dir.Clear();
      // A full file, sparse, whose last line is whole.
      WriteFile(LogFile("app.log"), "");
      std::filesystem::resize_file(LogFile("app.log"), (1 << 20) - 1);
      std::ofstream(LogFile("app.log"), std::ios::app) << "\n";
      Start({{"LogEnable", "1"},
             {"LogFileSize", "1"},
             {"LogFileRotateNum", "2"},
             {"LogFilePath", "app.log"}});
      std::thread([&] {
        reached = WithFailingAllocation(allocation, failAfter, [&] {
          m_log->WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s", "new");
        });
      }).join();

      const int copies = Copies(m_dir, "new", true);
      if (copies != 1) {
        EXPECT_EQ(0, copies);
        if (m_receiver) {
          const Strings reports = m_receiver->DrainTexts(getpid(), 0);
          EXPECT_NE(std::find(reports.begin(), reports.end(),
                              "log record dropped: out of memory"),
                    reports.end());
        }
      }
      if (m_receiver) {
        m_receiver->DrainTexts(getpid(), 0);  // the queue holds ten
      }
      Write("after");
      EXPECT_EQ(1, Copies(m_dir, "after", true));
    }
  }
  if (!m_receiver) {
    GTEST_SKIP() << "reports of lost records not checked: " << WhyNoSyslog();
  }
}

}  // namespace
