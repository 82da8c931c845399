// What another user (uid 65534), or a passing shortage, can do to root's
// logging beyond steering it to a file: switch it off, stop its rotation,
// flood the system log through it. One row each, against a long-running
// writer (a CCLog in a child process, root) and, where a run of log-tool
// meets the same, against log-tool; each row shows the sound outcome: the
// records where root's settings put them, nobody's files untouched, and
// the reports the row expects and no flood of them. Root's settings are
// ./conf/log.ini, in a directory only root may change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/levels.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace {

using test_support::ReadFile;
using test_support::RecordTexts;
using test_support::TempDir;
using Strings = std::vector<std::string>;

// Records written after the event of a row.
constexpr int kRecordsAfter = 30;
// "A few reports a minute" for a long-running writer, that row's whole run.
constexpr size_t kFewReports = 6;
// Longer than the pause after which a failed load or open is tried again.
constexpr auto kPastRetryPause = std::chrono::milliseconds(1100);

// Holds every free descriptor until released: a daemon whose other
// threads took them all.
class AllDescriptorsTaken {
public:
  AllDescriptorsTaken() {
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) {
      m_taken.push_back(fd);
    }
  }
  ~AllDescriptorsTaken() { Release(); }
  void Release() {
    for (const int fd : m_taken) {
      close(fd);
    }
    m_taken.clear();
  }

private:
  std::vector<int> m_taken;
};

std::string After(int n) {
  return "after " + std::to_string(n);
}

void WriteRecord(CCLog& logger, const std::string& text) {
  logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", text.c_str());
}

void WriteAfter(CCLog& logger) {
  for (int n = 1; n <= kRecordsAfter; ++n) {
    WriteRecord(logger, After(n));
  }
}

// The directories of a row: where root's writers run (the row's mode),
// and somewhere else.
struct Scene {
  std::string dir;
  std::string elsewhere;
};

// A row's long-running writer: the body of a child that has entered the
// scene's directory; it returns 0 when what it saw itself was sound.
using Writer = std::function<int(const Scene&)>;

// The first count records after the row's event are in the live file or
// its rotated files, once each.
void AllAfterInTheFileSet(const std::string& dir, int count) {
  Strings texts;
  for (const std::string& name : test_support::ListDir(dir)) {
    if (name.rfind("app", 0) == 0 && name.find(".log") != std::string::npos) {
      const std::string path = dir + "/" + name;
      struct stat info;
      if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        for (std::string& text : RecordTexts(ReadFile(path))) {
          texts.push_back(std::move(text));
        }
      }
    }
  }
  for (int n = 1; n <= count; ++n) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), After(n)), 1) << After(n);
  }
}

struct FlowRow {
  const char* name;
  mode_t mode;             // of the directory the writers run in
  const char* rootIni;     // ./conf/log.ini's section lines
  const char* nobodyPlants;  // shell as uid 65534 in that directory, before the writers; or null
  Writer writer;           // the long-running writer's run
  int logToolRuns;         // runs of log-tool, one record each, or 0 when the row is not for it
  const char* report;      // expected among each writer's reports; null for none expected
  bool plantedStay;        // whether what nobody planted must stay as it was
};

void PrintTo(const FlowRow& row, std::ostream* out) {
  *out << row.name;
}

// Names planted in the rotation chain of app.log, keep 5, in a sticky
// directory of root's: another user's files or links at app_1..4.log and
// an empty directory at app_5.log. The chain can never shift.
constexpr const char* kPlantedFiles =
    "for n in 1 2 3 4; do echo nobody > app_$n.log; done; mkdir app_5.log";
constexpr const char* kPlantedLinks =
    "for n in 1 2 3 4; do ln -s /etc/passwd app_$n.log; done; mkdir app_5.log";
constexpr const char* kRotatingIni =
    "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=app.log\n";
// Rotating at every record and keeping every record of a row.
constexpr const char* kKeepingIni =
    "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=40\nLogFilePath=app.log\n";

int WriteBeforeAndAfter(const Scene&) {
  CCLog logger(true);
  WriteRecord(logger, "before");
  WriteAfter(logger);
  return 0;
}

const FlowRow kRows[] = {
    // A rotation in a daemon whose other threads hold every descriptor:
    // no fresh file, no log.ini. The settings in force stay, and once
    // descriptors are back the file is opened again.
    {"ShortageAtRotationKeepsLogging", 0755,
     "LogEnable=1\nLogFileSize=1\nLogFileRotateNum=2\nLogFilePath=app.log\n", nullptr,
     [](const Scene&) {
       CCLog logger(true);
       WriteRecord(logger, "before");
       if (truncate("app.log", 1 << 20) != 0) {  // full: the next record rotates
         return 2;
       }
       {
         AllDescriptorsTaken taken;
         WriteRecord(logger, "starved");
       }
       std::this_thread::sleep_for(kPastRetryPause);
       WriteAfter(logger);
       return logger.IsLogEnabled() ? 0 : 1;
     },
     0, "log.ini read again: the settings in force were kept while it could not be read",
     false},
    // No descriptor free when the service is built, and the daemon moves
    // elsewhere before descriptors are back: log.ini is read later, from
    // the directory it started in, and the log file is made there, not in
    // the new working directory.
    {"NoDescriptorWhenBuilt", 0755, "LogEnable=1\nLogFilePath=app.log\n", nullptr,
     [](const Scene& scene) {
       AllDescriptorsTaken taken;
       CCLog logger(true);
       WriteRecord(logger, "lost");
       if (chdir(scene.elsewhere.c_str()) != 0) {
         return 2;
       }
       taken.Release();
       std::this_thread::sleep_for(kPastRetryPause);
       WriteAfter(logger);
       return test_support::FileExists(scene.elsewhere + "/app.log") ? 1 : 0;
     },
     0, "log.ini read again: the settings in force were kept while it could not be read",
     false},
    // A reload that does switch logging off says so, once.
    {"ReloadSwitchingLoggingOffIsReported", 0755, kKeepingIni, nullptr,
     [](const Scene& scene) {
       CCLog logger(true);
       WriteAfter(logger);
       test_support::WriteIni(scene.dir + "/conf", "LogEnable=0\n");
       WriteRecord(logger, "switches off");
       WriteRecord(logger, "dropped");
       return logger.IsLogEnabled() ? 1 : 0;
     },
     0, "logging switched off by log.ini", false},
    // Another user's files and an empty directory in the chain: the file
    // keeps taking records, the failure is reported, and the rotation is
    // not tried again at every record.
    {"PlantedNamesStopRotation", 01777, kRotatingIni, kPlantedFiles, WriteBeforeAndAfter, 3,
     "rotation failed: app.log: a file of the set could not be moved; tried again after 16384 "
     "more bytes",
     true},
    // The same with links: each refused link is a report, and a few a
    // minute is all a long-running writer sends.
    {"PlantedLinksInTheChain", 01777, kRotatingIni, kPlantedLinks, WriteBeforeAndAfter, 3,
     "symbolic link not followed: app_1.log: owned by uid 65534", false},
};

enum class Run { kLogTool, kLongRunning };

class FlowTable : public ::testing::TestWithParam<std::tuple<FlowRow, Run>> {
protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "planting names as another user needs root";
    }
    std::string whyNot;
    m_receiver = test_support::SyslogReceiver::Start(&whyNot);
    if (!m_receiver) {
      GTEST_SKIP() << "no system-log receiver: " << whyNot;
    }
    ASSERT_EQ(mkdir((m_dir / "conf").c_str(), 0755), 0);
    test_support::WriteIni(m_dir / "conf", Row().rootIni);
    ASSERT_EQ(chmod(m_dir.Path().c_str(), Row().mode), 0);
    if (Row().nobodyPlants != nullptr) {
      const Strings argv{"/bin/sh", "-c", Row().nobodyPlants};
      ASSERT_EQ(test_support::RunProcess(test_support::AsNobody(argv), m_dir.Path()).exitCode, 0);
    }
    m_planted = test_support::SnapshotTreeWithOwners(m_dir.Path());
  }

  const FlowRow& Row() const { return std::get<0>(GetParam()); }

  // The reports of every run, the records of BOTH left out.
  Strings RunLogTool() {
    Strings reports;
    for (int n = 1; n <= Row().logToolRuns; ++n) {
      const auto run = test_support::RunLogTool({"DBGLOG_ONLY", "WARN", "a.c", "1", After(n)},
                                                m_dir.Path());
      EXPECT_EQ(run.exitCode, 0);
      const Strings texts = m_receiver->DrainTexts(run.pid, 0);
      EXPECT_FALSE(texts.empty()) << "run " << n << " reported nothing";
      reports.insert(reports.end(), texts.begin(), texts.end());
    }
    return reports;
  }

  Strings RunLongRunning() {
    const Scene scene{m_dir.Path(), m_elsewhere.Path()};
    const Writer writer = Row().writer;
    const pid_t child = test_support::StartChild([&] {
      return chdir(scene.dir.c_str()) == 0 ? writer(scene) : 126;
    });
    EXPECT_EQ(test_support::WaitChild(child), 0);
    const Strings reports = m_receiver->DrainTexts(child, 0);
    // A few a minute at most.
    EXPECT_LE(reports.size(), kFewReports)
        << ::testing::PrintToString(reports);
    AllAfterInTheFileSet(scene.dir, kRecordsAfter);
    return reports;
  }

  TempDir m_dir;
  TempDir m_elsewhere;
  std::string m_planted;
  std::unique_ptr<test_support::SyslogReceiver> m_receiver;
};

TEST_P(FlowTable, LoggingGoesOnAndSaysWhatStoppedIt) {
  const bool logTool = std::get<1>(GetParam()) == Run::kLogTool;
  const Strings reports = logTool ? RunLogTool() : RunLongRunning();
  if (logTool) {
    AllAfterInTheFileSet(m_dir.Path(), Row().logToolRuns);
  }
  if (Row().report != nullptr) {
    EXPECT_NE(std::find(reports.begin(), reports.end(), Row().report), reports.end())
        << "no \"" << Row().report << "\" among " << ::testing::PrintToString(reports);
  }
  if (Row().plantedStay) {
    // Another user's files are where they were, as they were; root's own
    // files came beside them. (Refused links are names, not files: a
    // rotation may replace them.)
    const std::string after = test_support::SnapshotTreeWithOwners(m_dir.Path());
    for (const char* name : {"app_1.log", "app_2.log", "app_3.log", "app_4.log", "app_5.log"}) {
      const auto line = [&](const std::string& tree) {
        const size_t at = tree.find(name);
        return at == std::string::npos ? std::string() : tree.substr(at, tree.find('\n', at) - at);
      };
      EXPECT_EQ(line(after), line(m_planted)) << name;
    }
  }
}

// Every row against a long-running writer; against log-tool, the rows
// that a run of it meets.
std::vector<std::tuple<FlowRow, Run>> Cases() {
  std::vector<std::tuple<FlowRow, Run>> cases;
  for (const FlowRow& row : kRows) {
    if (row.logToolRuns > 0) {
      cases.emplace_back(row, Run::kLogTool);
    }
    cases.emplace_back(row, Run::kLongRunning);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FlowTable, ::testing::ValuesIn(Cases()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Run::kLogTool ? "_LogTool" : "_LongRunningWriter");
    });

}  // namespace
