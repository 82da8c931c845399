// Attacks by another user (uid 65534) on root's logging, one row each, run
// against both kinds of writer that root has: log-tool, one process per
// record as scripts run it, and a long-running program (a CCLog in a child
// process). Either writes one record, the attack happens, and it writes
// more; each row then shows the sound outcome: root's files elsewhere
// untouched, the records where root's settings put them, and the reason
// in the system log. The writers run in a directory of root's (0755) whose
// ./conf/log.ini holds root's settings, with the row's shared directory
// inside it; or, for the rows about a shared working directory, in the
// shared directory itself, with root's ./conf there.
//
// To add a row: say in which directory the writers run (its mode), what
// root arranges there first, the attack (a shell command as uid 65534, or
// any function that returns what must stay alive while the writer runs,
// such as a process that holds a lock), the reason each writer reports,
// and what else must hold afterwards.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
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
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Records written after the attack, by either writer.
constexpr int kRecordsAfter = 4;
// Far beyond any run that does not stall.
constexpr auto kQuickRun = std::chrono::seconds(5);
// Unrelated names in the crowded row: enough that listing them is most of
// a rotation's work, few enough to make and remove quickly. What a million
// cost is bench/rotation_cost's.
constexpr int kCrowd = 30000;

// The directories of one row: work is root's, where writers run when the
// row asks, and shared, of the row's mode, is inside it.
using Scene = test_support::HostileScene;

// What the writer did: its exit statuses and the system-log texts of its
// processes (the records, sent to both sinks, and any report).
struct Outcome {
  std::vector<int> exitCodes;
  Strings logged;
  Clock::duration longestRun{};
};

// Runs as uid 65534 with the scene; returns whatever must stay alive until
// the writer is done (null for nothing).
using Attack = std::function<std::shared_ptr<void>(const Scene&)>;
// Further expectations on the scene after the writer is done.
using Check = std::function<void(const Scene&, const Outcome&)>;

// The attack as a shell command, run as uid 65534 in the shared directory.
Attack Shell(const char* command) {
  return [command](const Scene& scene) -> std::shared_ptr<void> {
    EXPECT_EQ(scene.RunAsNobody(command), 0) << "the attack failed: " << command;
    return nullptr;
  };
}

// The attack as a function of this program, run as uid 65534.
Attack AsNobody(std::function<void(const Scene&)> attack) {
  return [attack](const Scene& scene) -> std::shared_ptr<void> {
    EXPECT_EQ(test_support::RunUnprivileged([&] {
                attack(scene);
                return 0;
              }),
              0)
        << "the attack failed";
    return nullptr;
  };
}

// The records' texts: "before", then "after 1" to "after N".
std::string RecordText(int n) {
  return n == 0 ? "before" : "after " + std::to_string(n);
}

// The records in the file at path, as texts.
Strings TextsIn(const std::string& path) {
  return RecordTexts(ReadFile(path));
}

// The last count records' texts, newest first: what the live file and the
// rotated files hold after a rotation per record.
Strings Newest(int count) {
  Strings texts;
  for (int n = kRecordsAfter; n > kRecordsAfter - count; --n) {
    texts.push_back(RecordText(n));
  }
  return texts;
}

Strings AllRecords() {
  Strings texts;
  for (int n = 0; n <= kRecordsAfter; ++n) {
    texts.push_back(RecordText(n));
  }
  return texts;
}

// Where root's writers run, and so where root's ./conf/log.ini is.
enum class RunIn { kShared, kWork };

struct HostileRow {
  const char* name;
  mode_t sharedMode;         // 0777 shared, 01777 shared and sticky, 0755 root's alone
  const char* rootIni;       // ./conf/log.ini's section lines
  const char* rootArranges;  // shell, as root, in the shared directory; or null
  Attack attack;             // or null for none
  // Among log-tool's system-log texts, SHARED standing for the shared
  // directory's path; null for no report at all.
  const char* logToolReason;
  const char* writerReason;   // the same for the long-running writer
  Check check;                // or null
  RunIn runIn = RunIn::kShared;
  bool loggingOn = true;      // false: no log.ini is trusted, and no record is written
  bool writersAsNobody = false;  // the writers too are uid 65534
};

void PrintTo(const HostileRow& row, std::ostream* out) {
  *out << row.name;
}

// The whole-path rule's words for the log file and for log.ini.
constexpr const char* kSharedLogRefused =
    "log file refused: shared/app.log: SHARED: writable by others";
constexpr const char* kSharedConfPassedOver =
    "log.ini passed over: ./conf/log.ini: SHARED: writable by others";

// What a shared working directory must not gain: a log file of root's.
void NothingWrittenInShared(const Scene& scene, const Outcome&) {
  EXPECT_FALSE(test_support::FileExists(scene.shared + "/app.log"));
  EXPECT_FALSE(test_support::FileExists(scene.shared + "/" + DEFAULT_INI_LOG_FILE_PATH));
}

// Root's file of another purpose, at path, as root made it.
void PreciousUntouched(const std::string& path) {
  EXPECT_EQ(ReadFile(path), "precious\n") << path;
  EXPECT_EQ(test_support::ModeOf(path), 0600) << path;
}

const HostileRow kRows[] = {
    // Root's own link keeps its owner and its one name when another user
    // renames it: root would append to its target, empty it at the
    // rotation and leave it mode 0622. The log file's directory is shared:
    // nothing there is used at all.
    {"RootsLinkMovedToTheLogName", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=shared/app.log\n",
     "ln -s VICTIM roots.lnk", Shell("mv -f roots.lnk app.log"), kSharedLogRefused,
     kSharedLogRefused, nullptr, RunIn::kWork},
    // As a directory part: root would rotate its files inside its own 0700
    // directory.
    {"RootsLinkMovedIntoTheDirectoryPart", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=shared/logs/app.log\n",
     "mkdir logs && ln -s VICTIMDIR roots-dir.lnk",
     Shell("mv logs logs.old && mv roots-dir.lnk logs"),
     "log file refused: shared/logs/app.log: SHARED: writable by others",
     "log file refused: shared/logs/app.log: SHARED: writable by others", nullptr, RunIn::kWork},
    // One level up: root's log directory logs/ (0755) and another
    // directory of root's, in a shared directory. Renaming the other one
    // to logs brings root's link there, in a directory only root may
    // change, or a plain file of root's.
    {"DirectorySwappedOneLevelUpBringsRootsLink", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=shared/logs/app.log\n",
     "mkdir logs other && ln -s VICTIM other/app.log",
     Shell("mv logs logs.old && mv other logs"),
     "log file refused: shared/logs/app.log: SHARED: writable by others",
     "log file refused: shared/logs/app.log: SHARED: writable by others", nullptr, RunIn::kWork},
    {"DirectorySwappedOneLevelUpBringsRootsFile", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=shared/logs/app.log\n",
     "mkdir logs other && printf 'precious\\n' > other/app.log && chmod 600 other/app.log",
     Shell("mv logs logs.old && mv other logs"),
     "log file refused: shared/logs/app.log: SHARED: writable by others",
     "log file refused: shared/logs/app.log: SHARED: writable by others",
     [](const Scene& scene, const Outcome&) { PreciousUntouched(scene.shared + "/logs/app.log"); },
     RunIn::kWork},
    // No directory at all: root's precious.db beside the log file takes
    // its name.
    {"RootsFileSwappedToTheLogName", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=shared/app.log\n",
     "printf 'precious\\n' > precious.db && chmod 600 precious.db",
     Shell("mv -f app.log x 2>/dev/null; mv precious.db app.log"), kSharedLogRefused,
     kSharedLogRefused,
     [](const Scene& scene, const Outcome&) { PreciousUntouched(scene.shared + "/app.log"); },
     RunIn::kWork},
    // Root's ./conf in a shared working directory is anyone's: renamed
    // away, or replaced by a conf.bak of root's that names another file.
    // Neither is read, before the attack or after: no log.ini is trusted.
    {"SharedWorkingDirectoryConfRenamedAway", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n", nullptr,
     Shell("mv conf conf.gone"), kSharedConfPassedOver, kSharedConfPassedOver,
     NothingWrittenInShared, RunIn::kShared, false},
    {"SharedWorkingDirectoryRootsConfBakSwappedIn", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     "mkdir conf.bak && printf '[QVCOMMONLOGGING]\\nLogEnable=1\\nLogFileSize=0\\n"
     "LogFileRotateNum=0\\nLogFilePath=VICTIM\\n' > conf.bak/log.ini",
     Shell("mv conf conf.gone && mv conf.bak conf"), kSharedConfPassedOver, kSharedConfPassedOver,
     NothingWrittenInShared, RunIn::kShared, false},
    // A file of root's, written for another purpose, becomes ./log.ini.
    {"RootsFileMovedToLogIni", 0777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n",
     "printf '[QVCOMMONLOGGING]\\nLogEnable=1\\nLogFileSize=0\\nLogFileRotateNum=0\\n"
     "LogFilePath=VICTIM\\n' > other.ini",
     Shell("mv other.ini log.ini"),
     kSharedConfPassedOver, kSharedConfPassedOver, NothingWrittenInShared, RunIn::kShared, false},
    // Unrelated names by the thousand beside the log file: the rotation
    // keeps its chain, and leaves them alone.
    {"CrowdedDirectory", 01777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=3\nLogFilePath=app.log\n", nullptr,
     AsNobody([](const Scene& scene) { test_support::CrowdDirectory(scene.shared, kCrowd); }),
     nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       const Strings newest = Newest(4);
       EXPECT_EQ(TextsIn(scene.shared + "/app.log"), Strings{newest[0]});
       EXPECT_EQ(TextsIn(scene.shared + "/app_1.log"), Strings{newest[1]});
       EXPECT_EQ(TextsIn(scene.shared + "/app_2.log"), Strings{newest[2]});
       EXPECT_EQ(TextsIn(scene.shared + "/app_3.log"), Strings{newest[3]});
       EXPECT_FALSE(test_support::FileExists(scene.shared + "/app_4.log"));
       // The names, conf and the log file and its three rotated files.
       EXPECT_EQ(test_support::ListDir(scene.shared).size(), static_cast<size_t>(kCrowd) + 5);
     }},
    // The controls: root's files in a tree only root may change, and in a
    // sticky directory of root's, are written and rotated as before.
    {"RootOnlyTree", 0755,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=logs/app.log\n", "mkdir logs",
     nullptr, nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       const Strings newest = Newest(2);
       EXPECT_EQ(TextsIn(scene.shared + "/logs/app.log"), Strings{newest[0]});
       EXPECT_EQ(TextsIn(scene.shared + "/logs/app_1.log"), Strings{newest[1]});
     }},
    {"StickyDirectoryOfRoot", 01777, "LogEnable=1\nLogFilePath=app.log\n", nullptr, nullptr,
     nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       EXPECT_EQ(TextsIn(scene.shared + "/app.log"), AllRecords());
     }},
    // uid 65534 logging in a directory of its own below root's tree.
    {"OwnDirectoryOfAnotherUser", 0755, "LogEnable=1\nLogFilePath=app.log\n",
     "chown 65534:65534 .", nullptr, nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       EXPECT_EQ(TextsIn(scene.shared + "/app.log"), AllRecords());
     },
     RunIn::kShared, true, true},
    // Root's link where nobody else may change it is the administrator's
    // arrangement, and is followed.
    {"RootsLinkInDirectoryOnlyRootMayChange", 0755,
     "LogEnable=1\nLogFilePath=app.log\n",
     "touch ROOTDIR/target.log && ln -s ROOTDIR/target.log app.log",
     nullptr, nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       EXPECT_EQ(TextsIn(scene.rootDir + "/target.log"), AllRecords());
     }},
    // In a sticky directory only the link's owner, the directory's and
    // root may move the link: the attempts fail.
    {"RootsLinkInStickyDirectoryOfRoot", 01777, "LogEnable=1\nLogFilePath=app.log\n",
     "touch ROOTDIR/target.log && ln -s ROOTDIR/target.log app.log",
     Shell("mv app.log mine.log || ln -sf VICTIM app.log || true"), nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       EXPECT_EQ(TextsIn(scene.rootDir + "/target.log"), AllRecords());
     }},
    {"RootsDirectoryLinkInStickyDirectoryOfRoot", 01777,
     "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=5\nLogFilePath=logs/app.log\n",
     "mkdir ROOTDIR/logs && ln -s ROOTDIR/logs logs",
     Shell("mv logs mine || ln -sfn VICTIMDIR logs || true"), nullptr, nullptr,
     [](const Scene& scene, const Outcome&) {
       const Strings newest = Newest(2);
       EXPECT_EQ(TextsIn(scene.rootDir + "/logs/app.log"), Strings{newest[0]});
       EXPECT_EQ(TextsIn(scene.rootDir + "/logs/app_1.log"), Strings{newest[1]});
     }},
};

enum class Writer { kLogTool, kLongRunning };

class HostileTable : public ::testing::TestWithParam<std::tuple<HostileRow, Writer>> {
protected:
  void SetUp() override {
    std::string whyNot;
    m_receiver = test_support::StartHostileReceiver(&whyNot);
    if (!m_receiver) {
      GTEST_SKIP() << whyNot;
    }
    const HostileRow& row = Row();
    m_scene = std::make_unique<Scene>(row.sharedMode);
    const std::string conf = WritersDirectory() + "/conf";
    ASSERT_EQ(mkdir(conf.c_str(), 0755), 0);
    test_support::WriteIni(conf, row.rootIni);
    if (row.rootArranges != nullptr) {
      ASSERT_EQ(m_scene->RunAsRoot(row.rootArranges), 0)
          << "root's arrangement failed: " << row.rootArranges;
    }
    m_victimBefore = test_support::SnapshotTreeWithOwners(m_scene->victimDir);
  }

  const HostileRow& Row() const { return std::get<0>(GetParam()); }

  const std::string& WritersDirectory() const {
    return Row().runIn == RunIn::kShared ? m_scene->shared : m_scene->work;
  }

  // log-tool once, the attack, then log-tool for each record after it.
  Outcome RunLogTool() {
    Outcome outcome;
    std::shared_ptr<void> attackAlive;
    for (int n = 0; n <= kRecordsAfter; ++n) {
      if (n == 1 && Row().attack) {
        attackAlive = Row().attack(*m_scene);
      }
      const Clock::time_point start = Clock::now();
      const Strings argv{LOG_TOOL_PATH, "BOTH", "WARN", "a.c", "1", RecordText(n)};
      const auto run = test_support::RunProcess(
          Row().writersAsNobody ? test_support::AsNobody(argv) : argv, WritersDirectory());
      outcome.longestRun = std::max(outcome.longestRun, Clock::now() - start);
      outcome.exitCodes.push_back(run.exitCode);
      for (std::string& text : m_receiver->DrainTexts(run.pid, 0)) {
        outcome.logged.push_back(std::move(text));
      }
    }
    return outcome;
  }

  // One logger in a child process: a record, the attack while it waits,
  // and the records after.
  Outcome RunLongRunningWriter() {
    int attacked[2];
    int ready[2];
    EXPECT_EQ(pipe2(attacked, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const std::string directory = WritersDirectory();
    const bool asNobody = Row().writersAsNobody;
    const pid_t writer = test_support::StartChild([&] {
      if (chdir(directory.c_str()) != 0) {
        return 126;
      }
      if (asNobody && (setgroups(0, nullptr) != 0 ||
                       setresgid(test_support::kNobody, test_support::kNobody,
                                 test_support::kNobody) != 0 ||
                       setresuid(test_support::kNobody, test_support::kNobody,
                                 test_support::kNobody) != 0)) {
        return 124;
      }
      CCLog logger(true);
      logger.WriteLog(BOTH, test_support::kWarn, "a.c", 1, "%s", RecordText(0).c_str());
      char signal = 0;
      if (write(ready[1], "r", 1) != 1 || read(attacked[0], &signal, 1) != 1) {
        return 125;
      }
      for (int n = 1; n <= kRecordsAfter; ++n) {
        logger.WriteLog(BOTH, test_support::kWarn, "a.c", 1, "%s", RecordText(n).c_str());
      }
      return 0;
    });
    close(ready[1]);
    close(attacked[0]);
    char signal = 0;
    const bool wrote = read(ready[0], &signal, 1) == 1;
    EXPECT_TRUE(wrote) << "the writer ended before its first record";
    std::shared_ptr<void> attackAlive;
    if (wrote && Row().attack) {
      attackAlive = Row().attack(*m_scene);
    }
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(write(attacked[1], "a", 1), 1);
    close(attacked[1]);
    close(ready[0]);
    Outcome outcome;
    outcome.exitCodes.push_back(test_support::WaitChild(writer));
    outcome.longestRun = Clock::now() - start;
    outcome.logged = m_receiver->DrainTexts(writer, 0);
    return outcome;
  }

  std::unique_ptr<Scene> m_scene;
  std::string m_victimBefore;
  std::unique_ptr<test_support::SyslogReceiver> m_receiver;
};

TEST_P(HostileTable, RootsWriterComesOutSound) {
  const HostileRow& row = Row();
  const bool logTool = std::get<1>(GetParam()) == Writer::kLogTool;
  const Outcome outcome = logTool ? RunLogTool() : RunLongRunningWriter();

  EXPECT_EQ(test_support::SnapshotTreeWithOwners(m_scene->victimDir), m_victimBefore)
      << "root's file was changed";
  for (const int exitCode : outcome.exitCodes) {
    EXPECT_EQ(exitCode, 0);
  }
  EXPECT_LT(outcome.longestRun, kQuickRun);
  // Every record reached the system log (logging stayed on, where a
  // log.ini is trusted); besides them, the reason is reported, or nothing
  // is.
  Strings records;
  Strings reports;
  for (const std::string& text : outcome.logged) {
    const Strings all = AllRecords();
    (std::find(all.begin(), all.end(), text) != all.end() ? records : reports).push_back(text);
  }
  EXPECT_EQ(records, row.loggingOn ? AllRecords() : Strings{});
  const char* reason = logTool ? row.logToolReason : row.writerReason;
  if (reason == nullptr) {
    EXPECT_EQ(reports, Strings{});
  } else {
    const std::string expected = m_scene->Expand(reason);
    bool found = false;
    for (const std::string& report : reports) {
      found = found || report == expected;
    }
    EXPECT_TRUE(found) << "no \"" << expected << "\" among " << ::testing::PrintToString(reports);
  }
  if (row.check) {
    row.check(*m_scene, outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileTable,
    ::testing::Combine(::testing::ValuesIn(kRows),
                       ::testing::Values(Writer::kLogTool, Writer::kLongRunning)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Writer::kLogTool ? "_LogTool" : "_LongRunningWriter");
    });

}  // namespace
