// log-tool --check over the configurations the other tests build, run by
// root and by uid 65534 in a fresh directory each: the lines it prints (as
// prefixes, one item a line), its exit status, and that it leaves every
// file as it found it: no record written, nothing rotated. /etc and /var
// get a writable layer of the test's own, so that the last two places of
// the search can be used without touching the machine.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace {

using test_support::TempDir;
using Strings = std::vector<std::string>;

// Shell words that the arrangements use: the section with logging on, and
// a log file as the service makes it, in place before the check.
constexpr const char* kShellWords =
    "on='[QVCOMMONLOGGING]\\nLogEnable=1\\n'; "
    "off='[QVCOMMONLOGGING]\\nLogEnable=0\\n'; "
    "logfile() { install -m 0622 /dev/null \"$1\"; }; ";

struct CheckRow {
  const char* name;
  mode_t startMode;     // the start directory's, root's
  const char* arrange;  // shell, as root, in the start directory
  Strings rootLines;    // prefixes of lines printed to root
  int rootExit;
  Strings nobodyLines;  // the same for uid 65534
  int nobodyExit;
};

void PrintTo(const CheckRow& row, std::ostream* out) {
  *out << row.name;
}

const Strings kNoneFound = {"log.ini ./log.ini: missing", "log.ini ./conf/log.ini: missing",
                            "log.ini /var/qvlumet/conf/log.ini: missing",
                            "log.ini /etc/log.ini: missing"};
const Strings kDotUsed = {"log.ini ./log.ini: used", "log.ini ./conf/log.ini: not read",
                          "log.ini /var/qvlumet/conf/log.ini: not read",
                          "log.ini /etc/log.ini: not read"};
constexpr const char* kReaches = "result: a DBGLOG_ONLY record reaches the log file";
constexpr const char* kLoggingOff =
    "result: no DBGLOG_ONLY record reaches the log file: logging is off";
constexpr const char* kNotOpen =
    "result: no DBGLOG_ONLY record reaches the log file: the log file is not open";

Strings Plus(Strings lines, const Strings& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

const CheckRow kRows[] = {
    {"NoLogIni", 0755, "",
     Plus(kNoneFound, {"setting LogEnable=false: default", "setting LogFileSize=20: default",
                       "setting LogFilePath=diagnostic.log: default",
                       "logfile diagnostic.log: created: owner ", kLoggingOff}),
     1,
     Plus(kNoneFound,
          {"logfile diagnostic.log: refused: Permission denied (error 13)", kLoggingOff}),
     1},
    {"DotLogIniUsed", 0755, "printf \"$on\"'LogFileSize=7\\n' > log.ini; logfile diagnostic.log",
     Plus(kDotUsed, {"setting LogEnable=true: ./log.ini", "setting LogFileSize=7: ./log.ini",
                     "setting LogFileRotateNum=5: default",
                     "logfile diagnostic.log: appended to: owner 0 group 0 mode 0622, 0 bytes",
                     kReaches}),
     0,
     Plus(kDotUsed, {"setting LogEnable=true: ./log.ini",
                     "logfile diagnostic.log: appended to: owner 0 group 0 mode 0622, 0 bytes",
                     kReaches}),
     0},
    {"ConfLogIniUsed", 0755,
     "mkdir conf; printf \"$on\" > conf/log.ini; logfile diagnostic.log",
     {"log.ini ./log.ini: missing", "log.ini ./conf/log.ini: used",
      "log.ini /var/qvlumet/conf/log.ini: not read", "setting LogEnable=true: ./conf/log.ini",
      kReaches},
     0, {"log.ini ./conf/log.ini: used", kReaches}, 0},
    {"VarLogIniUsed", 0755,
     "mkdir -p /var/qvlumet/conf; printf \"$on\" > /var/qvlumet/conf/log.ini; "
     "logfile diagnostic.log",
     {"log.ini ./conf/log.ini: missing", "log.ini /var/qvlumet/conf/log.ini: used",
      "log.ini /etc/log.ini: not read", "setting LogEnable=true: /var/qvlumet/conf/log.ini",
      kReaches},
     0, {"log.ini /var/qvlumet/conf/log.ini: used", kReaches}, 0},
    {"EtcLogIniUsed", 0755, "printf \"$on\" > /etc/log.ini; logfile diagnostic.log",
     {"log.ini /var/qvlumet/conf/log.ini: missing", "log.ini /etc/log.ini: used",
      "setting LogEnable=true: /etc/log.ini", kReaches},
     0, {"log.ini /etc/log.ini: used", kReaches}, 0},
    // The first file that loads ends the search, even one that switches
    // logging off.
    {"LoggingOffInDotWithEtcOn", 0755,
     "printf \"$off\" > log.ini; printf \"$on\" > /etc/log.ini; logfile diagnostic.log",
     Plus(kDotUsed, {"setting LogEnable=false: ./log.ini", kLoggingOff}), 1,
     {"setting LogEnable=false: ./log.ini", kLoggingOff}, 1},
    // A directory that others may write anywhere on the path passes over
    // every candidate below it, ./conf included, whoever owns that.
    {"IniInSharedDirectoryPassedOver", 0777,
     "printf \"$on\" > log.ini; mkdir conf; printf \"$on\" > conf/log.ini; "
     "logfile diagnostic.log",
     {"log.ini ./log.ini: passed over: /", "log.ini ./conf/log.ini: passed over: /",
      "setting LogEnable=false: default", kLoggingOff},
     1,
     {"log.ini ./log.ini: passed over: /", "log.ini ./conf/log.ini: passed over: /",
      "setting LogEnable=false: default", kLoggingOff},
     1},
    // Another user's file steers root nowhere; to its owner it is its own.
    {"IniOfUid65534", 0755,
     "printf \"$on\" > log.ini; chown 65534:65534 log.ini; logfile diagnostic.log",
     {"log.ini ./log.ini: passed over: owned by uid 65534", "log.ini ./conf/log.ini: missing",
      "setting LogEnable=false: default", kLoggingOff},
     1, Plus(kDotUsed, {"setting LogEnable=true: ./log.ini", kReaches}), 0},
    {"WorldWritableIni", 0755,
     "printf \"$on\" > log.ini; chmod 0666 log.ini; logfile diagnostic.log",
     {"log.ini ./log.ini: passed over: writable by others", kLoggingOff}, 1,
     {"log.ini ./log.ini: passed over: writable by others", kLoggingOff}, 1},
    {"UnreadableIni", 0755,
     "printf \"$on\" > log.ini; chmod 0600 log.ini; logfile diagnostic.log",
     Plus(kDotUsed, {kReaches}), 0,
     {"log.ini ./log.ini: unreadable: Permission denied", "log.ini ./conf/log.ini: missing",
      kLoggingOff},
     1},
    {"DirectoryAsIni", 0755, "mkdir log.ini; logfile diagnostic.log",
     {"log.ini ./log.ini: passed over: not a regular file", kLoggingOff}, 1,
     {"log.ini ./log.ini: passed over: not a regular file", kLoggingOff}, 1},
    // The case: a section line without its ']' hides LogEnable.
    {"MalformedIni", 0755,
     "printf '[QVCOMMONLOGGING]\\nLogEnableStdOutput=1\\n[BROKEN\\nLogEnable=1\\n"
     "LogFileSize 3\\n' > log.ini; logfile diagnostic.log",
     {"log.ini ./log.ini: used",
      "malformed ./log.ini: line 3: section line without ']': the keys after it, up to the "
      "next section line, are ignored",
      "malformed ./log.ini: line 5: no '=': the line is ignored",
      "setting LogEnable=false: default", "setting LogEnableStdOutput=true: ./log.ini",
      kLoggingOff},
     1, {"malformed ./log.ini: line 3: section line without ']'", kLoggingOff}, 1},
    {"ValueNotUnderstood", 0755,
     "printf \"$on\"'LogFileSize=20MB\\n' > log.ini; logfile diagnostic.log",
     {"setting LogFileSize=20: default: ./log.ini gives \"20MB\", not understood", kReaches}, 0,
     {"setting LogFileSize=20: default: ./log.ini gives \"20MB\", not understood", kReaches},
     0},
    // Another user's link at log.ini is not followed for root; its owner
    // follows it.
    {"LinkAtIniOfUid65534", 0755,
     "printf \"$on\" > target.ini; ln -s target.ini log.ini; chown -h 65534:65534 log.ini; "
     "logfile diagnostic.log",
     {"log.ini ./log.ini: passed over: symbolic link not followed", kLoggingOff}, 1,
     Plus(kDotUsed, {kReaches}), 0},
    {"MissingLogDirectory", 0755, "printf \"$on\"'LogFilePath=missing/app.log\\n' > log.ini",
     {"setting LogFilePath=missing/app.log: ./log.ini",
      "logfile missing/app.log: refused: No such file or directory (error 2)", kNotOpen},
     1, {"logfile missing/app.log: refused: No such file or directory (error 2)", kNotOpen}, 1},
    {"LinkAtLogFileOfUid65534", 0755,
     "printf \"$on\"'LogFilePath=app.log\\n' > log.ini; logfile target.log; "
     "ln -s target.log app.log; chown -h 65534:65534 app.log",
     {"logfile app.log: refused: Too many levels of symbolic links (error 40)", kNotOpen}, 1,
     {"logfile app.log: appended to: owner 0 group 0 mode 0622, 0 bytes", kReaches}, 0},
    // A full file is rotated by the next record, not by the check; one that
    // uid 65534 may not read it leaves to a writer who may.
    {"FullFileWithRotatedNames", 0755,
     "printf \"$on\"'LogFileSize=1\\nLogFileRotateNum=3\\nLogFilePath=app.log\\n' > log.ini; "
     "logfile app.log; truncate -s 1M app.log; logfile app_1.log; logfile app_3.log; "
     "logfile app_4.log",
     {"logfile app.log: appended to: owner 0 group 0 mode 0622, 1048576 bytes",
      "logfile app.log: full: the next record rotates it first", "rotated app_1.log: present",
      "rotated app_3.log: present", kReaches},
     0,
     {"logfile app.log: full: this user may not read it and appends beyond the limit",
      "rotated app_1.log: present", kReaches},
     0},
};

// A fresh start directory, and /etc and /var with layers of their own in
// which the machine's log.ini files, if any, are hidden.
class Scene {
public:
  explicit Scene(std::string* whyNot) {
    m_scratchMount = test_support::ScopedMount::Tmpfs(m_scratch.Path(), 1 << 20, whyNot);
    if (!m_scratchMount) {
      return;
    }
    for (const char* directory : {"/etc", "/var"}) {
      const std::string scratch = m_scratch / (directory + 1);
      if (mkdir(scratch.c_str(), 0755) != 0) {
        *whyNot = "cannot make " + scratch;
        return;
      }
      auto layer = test_support::ScopedMount::Overlay(directory, scratch, whyNot);
      if (!layer) {
        return;
      }
      m_layers.push_back(std::move(layer));
    }
    // Hidden in the layer: the machine's own, should it have them.
    unlink("/etc/log.ini");
    test_support::RunProcess({"/bin/rm", "-rf", "/var/qvlumet"}, "/");
    m_ready = true;
  }

  bool Ready() const { return m_ready; }
  const TempDir& Start() const { return m_start; }

private:
  TempDir m_scratch;
  TempDir m_start;
  std::unique_ptr<test_support::ScopedMount> m_scratchMount;
  std::vector<std::unique_ptr<test_support::ScopedMount>> m_layers;
  bool m_ready = false;
};

// The path that a "logfile PATH: created: ..." line names, or "".
std::string CreatedLogFile(const Strings& lines) {
  const std::string item = "logfile ";
  const std::string verdict = ": created: ";
  for (const std::string& line : lines) {
    const size_t at = line.find(verdict);
    if (line.rfind(item, 0) == 0 && at != std::string::npos) {
      return line.substr(item.size(), at - item.size());
    }
  }
  return "";
}

class CheckTable : public ::testing::TestWithParam<CheckRow> {};

TEST_P(CheckTable, PrintsItsVerdictsAndChangesNothing) {
  const CheckRow& row = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "arranging files of other users and running as uid 65534 needs root";
  }
  for (const bool asNobody : {false, true}) {
    SCOPED_TRACE(asNobody ? "as uid 65534" : "as root");
    std::string whyNot;
    const Scene scene(&whyNot);
    if (!scene.Ready()) {
      GTEST_SKIP() << whyNot;
    }
    const std::string& start = scene.Start().Path();
    ASSERT_EQ(chmod(start.c_str(), row.startMode), 0);
    ASSERT_EQ(test_support::RunProcess({"/bin/sh", "-ec", std::string(kShellWords) + row.arrange},
                                       start)
                  .exitCode,
              0)
        << "the arrangement failed: " << row.arrange;
    const std::string before = test_support::SnapshotTreeWithOwners(start);

    const Strings argv{LOG_TOOL_PATH, "--check"};
    const auto run =
        test_support::RunProcess(asNobody ? test_support::AsNobody(argv) : argv, start);

    const Strings lines = test_support::SplitLines(run.out);
    EXPECT_EQ(run.exitCode, asNobody ? row.nobodyExit : row.rootExit) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], asNobody ? "user 65534: group 65534" : "user 0: group 0");
    for (const std::string& expected : asNobody ? row.nobodyLines : row.rootLines) {
      bool found = false;
      for (const std::string& line : lines) {
        found = found || line.rfind(expected, 0) == 0;
      }
      EXPECT_TRUE(found) << "no line begins \"" << expected << "\" in\n" << run.out;
    }
    // What every start does, and nothing more: the log file created when
    // nothing was at its path, empty.
    const std::string created = CreatedLogFile(lines);
    if (!created.empty()) {
      EXPECT_EQ(test_support::SizeOf(scene.Start() / created), 0);
      ASSERT_EQ(unlink((scene.Start() / created).c_str()), 0);
    }
    EXPECT_EQ(test_support::SnapshotTreeWithOwners(start), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The system log's line follows what answers at /dev/log: nothing in the
// test's own /dev, then a receiver of its own.
TEST(Check, SaysWhetherTheSystemLogAnswers) {
  TempDir start;
  const auto silent = test_support::RunLogTool({"--check"}, start.Path());
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << whyNot;
  }
  const auto answered = test_support::RunLogTool({"--check"}, start.Path());
  EXPECT_NE(silent.out.find("\nsyslog /dev/log: no answer: No such file or directory (error 2)\n"),
            std::string::npos)
      << silent.out;
  EXPECT_NE(answered.out.find("\nsyslog /dev/log: answers\n"), std::string::npos) << answered.out;
}

// Only "--check" alone is the check; any other short call is the usage.
TEST(Check, OtherShortCallsStillPrintTheUsage) {
  TempDir start;
  for (const Strings& arguments : {Strings{"--check", "x"}, Strings{"-check"},
                                   Strings{"--CHECK"}, Strings{"--check", "", "", ""}}) {
    const auto run = test_support::RunLogTool(arguments, start.Path());
    EXPECT_EQ(run.exitCode, 1) << arguments[0];
    EXPECT_EQ(run.out, test_support::LogToolUsage(LOG_TOOL_PATH)) << arguments.size();
  }
}

}  // namespace
