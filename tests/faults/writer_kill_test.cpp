// Kills writers of one log file set at random instants, rotations included,
// and checks that every record acknowledged after WriteLog returned is in
// the file set exactly once as a whole line, each writer's in the order
// written, that no record is duplicated, and that every line that is not a
// whole record is a fragment: the start of a record whose writer was
// killed, with at most a record glued behind it that stands on a line of
// its own further down as well. 16 processes: long-running writers that
// acknowledge on a pipe, and loops of log-tool, whose exit status 0
// acknowledges. The long-running writers run one thread or several, each
// thread a census stream of its own, whose lines share batches.
// LogFileSize alternates between 1 and 0 so that rotations are frequent.
// LogFileRotateNum is the row: 20000 keeps more files than a run makes;
// 0 (a rotation empties the file) and 3 (the oldest file is pushed out)
// erase records by design, so there "every acknowledged record" becomes
// "each writer's acknowledged records that are left are the last ones it
// wrote". A census then sees only what the latest erasures left, so those
// rows take one every period as well, with every writer killed at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/file_set.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kLongRunningWriters = 8;
constexpr int kToolLoops = 8;
// The chaos lasts a row's chaos time and until its minimum of kills, and
// of kills inside a rotation, have been made: on a slow or busy machine (a
// sanitizer build beside other work) fewer kills fit into the time, and
// the test waits for them instead of failing. kChaosBound ends it all the
// same.
constexpr auto kChaosBound = std::chrono::seconds(180);
// LogFileSize 1 for most of each period, 0 (a rotation before every
// record) for the rest.
constexpr auto kPeriod = milliseconds(2000);
constexpr auto kRotateEveryRecord = milliseconds(400);
constexpr off_t kLimit = 1 << 20;  // LogFileSize 1
// How long a kill aimed at a writer inside a rotation looks for one.
constexpr auto kAimFor = milliseconds(50);

struct Row {
  const char* name;
  int keep;  // LogFileRotateNum
  int threads;  // of each long-running writer
  // Whether rotations erase records: the census then asks each writer for
  // a suffix of its acknowledged records, not for all of them.
  bool erases;
  std::chrono::seconds chaos;
  int minimumKills;
  int minimumKillsInRotation;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void WriteConfig(const std::string& directory, int sizeMegabytes, int keep) {
  // Replaced in one rename, so that no reader sees half a file.
  const std::string next = directory + "/log.ini.next";
  test_support::WriteFile(next, "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=" +
                                    std::to_string(sizeMegabytes) +
                                    "\nLogFileRotateNum=" + std::to_string(keep) +
                                    "\nLogFilePath=app.log\n");
  ASSERT_EQ(rename(next.c_str(), (directory + "/log.ini").c_str()), 0);
}

// Process id => inode of the file whose flock lock it holds. Writers hold
// the log file's lock only while they decide on and carry out a rotation.
std::map<pid_t, ino_t> LockHolders() {
  std::map<pid_t, ino_t> holders;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 4211 fd:01:1234 0 EOF"; waiters have "->".
    std::istringstream fields(line);
    std::string index, kind, advisory, access, file;
    pid_t holder = -1;
    if (fields >> index >> kind >> advisory >> access >> holder >> file && kind == "FLOCK") {
      holders[holder] = static_cast<ino_t>(std::stoull(file.substr(file.rfind(':') + 1)));
    }
  }
  return holders;
}

// Starts argv in directory with standard output and error on /dev/null
// and acknowledgements (when ack >= 0) on descriptor 3.
pid_t Start(const std::string& directory, int ack, const std::vector<std::string>& argv) {
  return test_support::StartChild([&] {
    const int devNull = open("/dev/null", O_RDWR);
    if (chdir(directory.c_str()) != 0 || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0 || (ack >= 0 && dup2(ack, 3) < 0)) {
      return 126;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    return 127;
  });
}

// Length of a census text: one record in four as long as a record can be,
// the others up to 3,000 characters (as the long-running writer draws them).
size_t MixedLength(unsigned draw) {
  return draw % 4 == 0 ? 49150 : 20 + draw % 3000;
}

struct Slot {
  bool longRunning = false;
  pid_t pid = -1;
  int stream = -1;  // every process started writes a census stream of its own
};

struct Figures {
  int kills = 0;  // at random instants, one writer at a time
  int killsInRotation = 0;
  int censuses = 0;
  Clock::duration inCensus{};  // spent stopping writers and counting
  // Per stream: records acknowledged (numbered from 0), and whether the
  // stream is a long-running writer's, which always has one more in flight.
  std::vector<size_t> acknowledged;
  std::vector<bool> longRunning;
};

class WriterKill : public ::testing::TestWithParam<Row> {
protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(m_ack, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(m_ack[0], F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (Slot& slot : m_slots) {
      Stop(slot);
    }
    close(m_ack[0]);
    close(m_ack[1]);
  }

  // Starts a process in slot; a long-running writer gets a stream for each
  // of its threads.
  void Fill(Slot& slot) {
    slot.stream = static_cast<int>(m_figures.acknowledged.size());
    const int streams = slot.longRunning ? GetParam().threads : 1;
    m_figures.acknowledged.insert(m_figures.acknowledged.end(), streams, 0);
    m_figures.longRunning.insert(m_figures.longRunning.end(), streams, slot.longRunning);
    const std::string stream = std::to_string(slot.stream);
    if (slot.longRunning) {
      slot.pid = Start(m_dir.Path(), m_ack[1],
                       {ACKNOWLEDGING_WRITER_PATH, stream, std::to_string(m_random()),
                        std::to_string(streams)});
    } else {
      const size_t length = MixedLength(static_cast<unsigned>(m_random()));
      slot.pid = Start(m_dir.Path(), -1,
                       {LOG_TOOL_PATH, "DBGLOG_ONLY", "INFO", "kill.cpp", "1",
                        test_support::CensusText(slot.stream, 0, length)});
    }
  }

  // Reaps the slot's process if it has ended; a log-tool run that exited
  // with status 0 acknowledges its record.
  void Reap(Slot& slot, bool wait) {
    int status = 0;
    if (slot.pid <= 0 || waitpid(slot.pid, &status, wait ? 0 : WNOHANG) != slot.pid) {
      return;
    }
    if (!slot.longRunning && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      m_figures.acknowledged[static_cast<size_t>(slot.stream)] = 1;
    }
    slot.pid = -1;
  }

  void Stop(Slot& slot) {
    if (slot.pid > 0) {
      kill(slot.pid, SIGKILL);
      Reap(slot, true);
    }
  }

  // Takes the census of the file set, with every writer stopped, and
  // checks it by the row's rule. Returns the acknowledged records missing.
  size_t CheckFileSet(const Row& row) {
    ++m_figures.censuses;
    // The file set oldest first, so that the census sees each writer's
    // records in the order written: app_<n>.log by number, highest first.
    std::map<int, std::string, std::greater<int>> files;
    for (const std::string& name : test_support::ListDir(m_dir.Path())) {
      if (faults::IsFileSetName(name)) {
        files[std::atoi(name.c_str() + 4)] = m_dir / name;  // app.log gives 0
      }
    }
    const int highest = files.empty() ? 0 : files.begin()->first;
    // Numbers missing below the highest rotated file: rotations cut short.
    const int gaps = highest + 1 - static_cast<int>(files.size());
    // A long-running writer has one record more in flight; a log-tool run
    // that did not acknowledge has its one.
    std::vector<size_t> written;
    size_t acknowledged = 0;
    size_t unacknowledged = 0;
    for (size_t stream = 0; stream < m_figures.acknowledged.size(); ++stream) {
      written.push_back(m_figures.longRunning[stream] ? m_figures.acknowledged[stream] + 1 : 1);
      acknowledged += m_figures.acknowledged[stream];
      unacknowledged += written.back() - m_figures.acknowledged[stream];
    }
    test_support::KilledWritersCensus census(m_figures.acknowledged, written);
    // A writer killed between two pages of its write leaves the start of
    // its record; it stays, and the record written behind it is written
    // again.
    size_t bytes = 0;
    for (const auto& [number, path] : files) {
      const std::string content = test_support::ReadFile(path);
      bytes += content.size();
      for (const std::string& fragment : census.Add(content)) {
        std::cout << "fragment in " << path.substr(path.rfind('/') + 1) << ": "
                  << fragment.size() << " bytes: " << fragment.substr(0, 70) << std::endl;
      }
    }
    const std::string name = row.name + std::string(" census ") +
                             std::to_string(m_figures.censuses);
    std::cout << name << ": records acknowledged " << acknowledged << ", present "
              << acknowledged - census.Lost() << "; " << census.Summary()
              << (row.erases ? " (lost: erased by rotations)" : "")
              << "; records in flight at the end of their writer " << unacknowledged
              << ", of them written whole " << census.InFlightWritten() << "; fragments "
              << census.Fragments() << "; files " << files.size() << " (" << bytes / 1024
              << " KiB), gaps in the chain " << gaps << std::endl;
    if (row.erases) {
      // Erased records are each writer's oldest: nothing missing behind a
      // record that is left.
      EXPECT_EQ(census.Gaps(), 0u) << name;
      EXPECT_LE(highest, row.keep) << name;
    } else {
      EXPECT_EQ(census.Lost(), 0u) << name;
      EXPECT_LT(highest, row.keep) << name << ": a rotated file may have dropped out";
    }
    EXPECT_EQ(census.OutOfOrder(), 0u) << name;
    EXPECT_EQ(census.Duplicated(), 0u) << name;
    // Torn counts every fragment that is no start of a record in flight.
    EXPECT_EQ(census.Torn(), 0u) << name;
    return census.Lost();
  }

  // Kills every process at once, so that the file set stays as it was at
  // that instant, and takes in their last acknowledgements.
  void StopAll() {
    for (Slot& slot : m_slots) {
      if (slot.pid > 0) {
        kill(slot.pid, SIGKILL);
      }
    }
    for (Slot& slot : m_slots) {
      Reap(slot, true);
    }
    ReadAcknowledgements();
  }

  void ReadAcknowledgements() {
    char chunk[4096];
    for (ssize_t n; (n = read(m_ack[0], chunk, sizeof chunk)) > 0;) {
      m_pending.append(chunk, static_cast<size_t>(n));
    }
    // "<stream>:<seq>": a writer acknowledges its records in order.
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
      const size_t colon = m_pending.find(':');
      const size_t stream = std::stoul(m_pending.substr(0, colon));
      const size_t seq = std::stoul(m_pending.substr(colon + 1, end - colon - 1));
      m_figures.acknowledged.at(stream) = std::max(m_figures.acknowledged.at(stream), seq + 1);
      m_pending.erase(0, end + 1);
    }
  }

  test_support::TempDir m_dir;
  int m_ack[2] = {-1, -1};
  std::vector<Slot> m_slots;
  std::mt19937 m_random{20261216};
  std::string m_pending;
  Figures m_figures;
};

TEST_P(WriterKill, AcknowledgedRecordsSurviveOnceInOrder) {
  const Row& row = GetParam();
  WriteConfig(m_dir.Path(), 1, row.keep);
  m_slots.resize(kLongRunningWriters + kToolLoops);
  for (int i = 0; i < kLongRunningWriters; ++i) {
    m_slots[i].longRunning = true;
  }

  const Clock::time_point start = Clock::now();
  Clock::time_point nextKill = start;
  Clock::time_point nextCensus = start + kPeriod / 2;
  bool rotatingEveryRecord = false;
  const auto chaosGoesOn = [&](Clock::time_point now) {
    return now - start < kChaosBound &&
           (now - start < row.chaos || m_figures.kills < row.minimumKills ||
            m_figures.killsInRotation < row.minimumKillsInRotation);
  };
  for (Clock::time_point now = start; chaosGoesOn(now); now = Clock::now()) {
    const bool phase = (now - start) % kPeriod >= kPeriod - kRotateEveryRecord;
    if (phase != rotatingEveryRecord) {
      rotatingEveryRecord = phase;
      WriteConfig(m_dir.Path(), phase ? 0 : 1, row.keep);
    }
    // Where rotations erase records, a census in the middle of a period,
    // once the live file is half full, sees the most a census can. One a
    // period at most, and spaced so that they take a fifth of the chaos at
    // most: the files that 3 keep can hold tens of megabytes, since
    // writers short of wait budget write without rotating.
    struct stat live;
    if (row.erases && now >= nextCensus && !rotatingEveryRecord &&
        stat((m_dir / "app.log").c_str(), &live) == 0 && live.st_size >= kLimit / 2) {
      StopAll();
      CheckFileSet(row);
      const Clock::duration took = Clock::now() - now;
      m_figures.inCensus += took;
      nextCensus = Clock::now() + std::max<Clock::duration>(kPeriod, 4 * took);
    }
    for (Slot& slot : m_slots) {
      Reap(slot, false);
      if (slot.pid <= 0) {
        Fill(slot);
      }
    }
    if (now >= nextKill) {
      // A writer is inside a rotation when it holds the lock of a file that
      // is full, or of one that was moved away from the live name. Every
      // other kill aims at such a writer: since a rotation holds the lock
      // for a moment only, and less the faster the machine, it looks for
      // one for up to kAimFor.
      const bool aimed = m_random() % 2 == 0;
      const Clock::time_point aimUntil = now + kAimFor;
      std::map<pid_t, ino_t> holders;
      bool liveKnown = false;
      const auto rotating = [&](const Slot& slot) {
        const auto held = holders.find(slot.pid);
        return slot.pid > 0 && held != holders.end() &&
               (!liveKnown || held->second != live.st_ino || rotatingEveryRecord ||
                live.st_size >= kLimit);
      };
      std::vector<Slot*> candidates;
      do {
        holders = LockHolders();
        liveKnown = stat((m_dir / "app.log").c_str(), &live) == 0;
        for (Slot& slot : m_slots) {
          if (rotating(slot)) {
            candidates.push_back(&slot);
          }
        }
      } while (aimed && candidates.empty() && Clock::now() < aimUntil);
      Slot& victim = aimed && !candidates.empty() ? *candidates[m_random() % candidates.size()]
                                                  : m_slots[m_random() % m_slots.size()];
      if (victim.pid > 0) {
        m_figures.killsInRotation += rotating(victim) ? 1 : 0;
        kill(victim.pid, SIGKILL);
        ++m_figures.kills;
      }
      nextKill = Clock::now() + milliseconds(20 + m_random() % 100);
    }
    ReadAcknowledgements();
    usleep(1000);
  }
  StopAll();
  const size_t missing = CheckFileSet(row);
  std::cout << row.name << ": processes " << m_slots.size() << " (" << kLongRunningWriters
            << " long-running writers of " << row.threads << " threads, " << kToolLoops
            << " log-tool loops), streams " << m_figures.acknowledged.size() << "; kills " << m_figures.kills
            << ", inside a rotation " << m_figures.killsInRotation << "; censuses "
            << m_figures.censuses << ", the ones during the chaos taking "
            << std::chrono::duration_cast<milliseconds>(m_figures.inCensus).count() << " ms"
            << std::endl;
  if (row.erases) {
    EXPECT_GT(missing, 0u) << "no rotation erased a record: the row tests no erasure";
  }
  EXPECT_GE(m_figures.kills, row.minimumKills);
  EXPECT_GE(m_figures.killsInRotation, row.minimumKillsInRotation);
}

// 20000 kept files: more than the run makes, so that nothing drops out.
// The rows that erase records run a third as long, the row of threads a
// fifth, each with at least ten kills inside a rotation: a sanitizer build
// makes about twenty in the chaos bound, a normal one thirty to sixty in
// ten seconds.
const Row kRows[] = {
    {"Keep20000", 20000, 1, false, std::chrono::seconds(30), 200, 50},
    {"Keep0", 0, 1, true, std::chrono::seconds(10), 60, 10},
    {"Keep3", 3, 1, true, std::chrono::seconds(10), 60, 10},
    // Four threads a writer: lines of one process go out in batches, and a
    // kill takes a batch with it, or a leader halfway through a rotation.
    {"Keep20000FourThreads", 20000, 4, false, std::chrono::seconds(6), 60, 10},
};

INSTANTIATE_TEST_SUITE_P(Table, WriterKill, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
