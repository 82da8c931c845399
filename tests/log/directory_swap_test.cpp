// Root rotates its log file at every record while another user (uid 65534)
// exchanges a directory of the log file's path with a link to a directory
// of root's, as fast as the kernel lets them. Whatever the timing, root's
// directory must come out as it went in: the rotation lists, renames,
// creates and opens only inside the directory that its path walk checked
// and holds, never by a path looked up again. Two places are swapped: the
// log file's own directory, in a world-writable directory without the
// sticky bit, and a directory part inside a directory that the attacker
// owns.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/levels.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace {

using test_support::kNobody;
using test_support::TempDir;
using test_support::WriteFile;

// How long the attacker swaps, per place. Root rotates thousands of times
// meanwhile; the outcome asserted holds at every instant, so a slow
// machine only tries fewer interleavings.
constexpr int kSwapMilliseconds = 3000;

struct SwapRow {
  const char* name;
  const char* logDirectory;  // below the shared directory; its last name is swapped
  const char* ownedByAttacker;  // a directory part the attacker owns, or null
};

void PrintTo(const SwapRow& row, std::ostream* out) {
  *out << row.name;
}

const SwapRow kSwapRows[] = {
    {"LogFileDirectory", "logs", nullptr},
    {"DirectoryPartOwnedByAttacker", "d/sub", "d"},
};

class DirectorySwap : public ::testing::TestWithParam<SwapRow> {
protected:
  void SetUp() override {
    std::string whyNot;
    // Every refused link and failed open goes to the system log: this
    // receiver takes them, and the machine's log is left alone.
    m_receiver = test_support::StartHostileReceiver(&whyNot);
    if (!m_receiver) {
      GTEST_SKIP() << whyNot;
    }
    ASSERT_EQ(chmod(m_base.Path().c_str(), 0755), 0);
    for (const char* dir : {"shared", "victim", "conf"}) {
      ASSERT_EQ(mkdir((m_base / dir).c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod((m_base / "shared").c_str(), 0777), 0);  // world-writable, not sticky
    // Root's own files under the very names of the rotation, with owners
    // and modes of their own.
    const struct {
      const char* name;
      mode_t mode;
      uid_t owner;
    } files[] = {{"app.log", 0600, 0},     {"app_1.log", 0640, 0}, {"app_2.log", 0644, 1},
                 {"app_3.log", 0400, 0},   {"notes.txt", 0600, 0}};
    for (const auto& file : files) {
      const std::string path = m_base / "victim/" + file.name;
      WriteFile(path, std::string("root's ") + file.name + ", unterminated");
      ASSERT_EQ(chmod(path.c_str(), file.mode), 0);
      ASSERT_EQ(lchown(path.c_str(), file.owner, file.owner), 0);
    }
  }

  TempDir m_base;
  std::unique_ptr<test_support::SyslogReceiver> m_receiver;
};

// Starts the attacker: directory_swapper as uid 65534, in directory,
// exchanging name with "swap".
pid_t StartSwapper(const std::string& directory, const std::string& name) {
  const std::vector<std::string> argv = test_support::AsNobody(
      {DIRECTORY_SWAPPER_PATH, name, "swap", std::to_string(kSwapMilliseconds)});
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  return test_support::StartChild([&] {
    if (chdir(directory.c_str()) != 0) {
      return 126;
    }
    execv(args[0], args.data());
    return 127;
  });
}

// Whether the child has ended; its exit status (as WaitChild gives it)
// goes to status.
bool HasEnded(pid_t child, int& status) {
  int raw = 0;
  pid_t waited;
  while ((waited = waitpid(child, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (waited == 0) {
    return false;
  }
  status = waited == child && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return true;
}

TEST_P(DirectorySwap, RotationNeverLandsInTheSwappedInDirectory) {
  const SwapRow& row = GetParam();
  const std::string shared = m_base / "shared";
  const std::string logDirectory = shared + "/" + row.logDirectory;
  if (row.ownedByAttacker != nullptr) {
    const std::string owned = shared + "/" + row.ownedByAttacker;
    ASSERT_EQ(mkdir(owned.c_str(), 0755), 0);
    ASSERT_EQ(chown(owned.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(mkdir(logDirectory.c_str(), 0755), 0);  // root's
  const std::string swapDirectory = logDirectory.substr(0, logDirectory.rfind('/'));
  ASSERT_EQ(test_support::RunProcess(
                test_support::AsNobody({"/bin/ln", "-s", m_base / "victim", "swap"}),
                swapDirectory)
                .exitCode,
            0);
  test_support::WriteIni(m_base / "conf", "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=3\n"
                                          "LogFilePath=" + logDirectory + "/app.log\n");
  const std::string before = test_support::SnapshotTreeWithOwners(m_base / "victim");

  const test_support::ScopedChdir inConf(m_base / "conf");
  const pid_t swapper =
      StartSwapper(swapDirectory, logDirectory.substr(logDirectory.rfind('/') + 1));
  int swapperStatus = -1;
  long long records = 0;
  // Root's writer, started again whenever its log file could not be opened
  // (the walk met the attacker's link), as a script runs log-tool again.
  for (bool ended = false; !ended;) {
    CCLog logger(true);
    do {
      logger.WriteLog(DBGLOG_ONLY, test_support::kWarn, "a.c", 1, "%s", "rotates");
      ++records;
      m_receiver->Drain(getpid(), 0);
      ended = HasEnded(swapper, swapperStatus);
    } while (!ended && logger.IsLogFileOpen());
  }

  EXPECT_EQ(swapperStatus, 0) << "the attacker could not swap";
  EXPECT_EQ(test_support::SnapshotTreeWithOwners(m_base / "victim"), before)
      << "root's directory changed during " << records << " records";
}

INSTANTIATE_TEST_SUITE_P(Places, DirectorySwap, ::testing::ValuesIn(kSwapRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
