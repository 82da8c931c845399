// log-tool meeting real faults and hostile input: no system-log socket, a
// locale that is not installed, the longest argument Linux passes, and a
// log.ini that cannot be read or is huge. Every run exits 0 and the sinks
// that can take the record get it. The faults that a long-running writer
// meets as well are tests/faults/writer_fault_table_test.cpp's.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/logger_test.h"
#include "tests/support/private_dev.h"

namespace {

using test_support::ReadFile;
using test_support::Strings;
using test_support::TempDir;
using test_support::WriteFile;
using test_support::WriteIni;
constexpr auto Texts = test_support::RecordTexts;

constexpr const char* kLoggingOn = "LogEnable=1\nLogEnableStdOutput=1\n";
constexpr size_t kLongestArgument = 131071;  // MAX_ARG_STRLEN less the terminator
constexpr size_t kLongestText = 49150;

struct Outcome {
  int exitCode;
  std::string out;
  std::optional<Strings> logged;  // system-log texts; nullopt without a receiver
  pid_t pid;
};

// Runs log-tool in a temporary directory and catches its system-log
// messages; without a receiver the checks of the system log mark the test
// skipped.
class ToolFaults : public test_support::LoggerTest {
protected:
  void SetUp() override { StartSyslog(); }

  // Expects the system-log texts of run to be expected, or marks the test
  // skipped, with the reason, when there was no receiver.
  void ExpectLoggedBy(const Outcome& run, const Strings& expected) {
    if (!run.logged) {
      GTEST_SKIP() << "system log not checked: " << WhyNoSyslog();
    }
    EXPECT_EQ(*run.logged, expected);
  }

  Outcome LogTool(const Strings& arguments, const Strings& environment = {}) {
    const auto result = test_support::RunLogTool(arguments, m_dir.Path(), environment);
    Outcome run{result.exitCode, result.out, std::nullopt, result.pid};
    if (m_receiver) {
      run.logged = m_receiver->DrainTexts(result.pid);
    }
    return run;
  }
};

// Binds a datagram socket at /dev/log of the process's own /dev and closes
// it again: the name stays, nobody listens, and sending there is refused.
// Removed on destruction.
class StaleDevLog {
public:
  explicit StaleDevLog(std::string* whyNot) {
    if (!test_support::EnterPrivateDev(whyNot)) {
      return;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/log");
    m_bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
      close(fd);
    }
    if (!m_bound) {
      *whyNot = "cannot bind /dev/log in the private /dev";
    }
  }
  ~StaleDevLog() {
    if (m_bound) {
      unlink("/dev/log");
    }
  }
  StaleDevLog(const StaleDevLog&) = delete;
  StaleDevLog& operator=(const StaleDevLog&) = delete;
  bool Bound() const { return m_bound; }

private:
  bool m_bound = false;
};

// The normal state of a machine without a syslog daemon, and the state it
// leaves behind when it dies: the record still reaches the file and
// standard output. Both are made in the process's own /dev, where nothing
// is at /dev/log until a test puts it there.
TEST(ToolWithoutSystemLog, MissingOrStaleSocketLeavesTheOtherSinksServed) {
  std::string whyNot;
  if (!test_support::EnterPrivateDev(&whyNot)) {
    GTEST_SKIP() << whyNot;
  }
  for (const bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale socket" : "no socket");
    std::optional<StaleDevLog> socket;
    if (stale) {
      socket.emplace(&whyNot);
      ASSERT_TRUE(socket->Bound()) << whyNot;
    }
    TempDir dir;
    WriteIni(dir.Path(), kLoggingOn);
    const auto run =
        test_support::RunLogTool({"BOTH", "ERROR", "a.c", "1", "no daemon"}, dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Texts(run.out), Strings{"no daemon"});
    EXPECT_EQ(Texts(ReadFile(dir / "diagnostic.log")), Strings{"no daemon"});
  }
}

// The narrow path converts nothing, so a locale that cannot be built
// changes nothing: the bytes of the text are written as they came.
TEST_F(ToolFaults, LocaleThatIsNotInstalledLeavesNarrowRecordsAlone) {
  WriteIni(m_dir.Path(), kLoggingOn);
  const std::string text = "caf\xC3\xA9 \xFF\xFE";
  const Outcome run =
      LogTool({"BOTH", "INFO", "a.c", "1", text}, {"LC_ALL=xx_YY.UTF-8", "LANG=xx_YY.UTF-8"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Texts(run.out), Strings{text});
  EXPECT_EQ(Texts(ReadFile(m_dir / "diagnostic.log")), Strings{text});
  ExpectLoggedBy(run, Strings{text});
}

// Every byte value but NUL, in turn, with malformed UTF-8 among them.
std::string BinaryText(size_t length) {
  const std::string malformed = "\xC0\x80\xED\xA0\x80\xF8\x88\x80\x80\x80\xE2\x82\x80\xFF";
  std::string text;
  for (unsigned byte = 1; text.size() < length; byte = byte % 255 + 1) {
    text += static_cast<char>(byte);
    if (byte % 64 == 0) {
      text += malformed;
    }
  }
  text.resize(length);
  return text;
}

// The longest argument Linux passes, as text with every byte value and
// malformed UTF-8 (newlines included, so lines are not split at them), and
// as a source-file name.
TEST_F(ToolFaults, LongestArgumentGivesOneWholeRecord) {
  WriteIni(m_dir.Path(), kLoggingOn);
  const std::string text = BinaryText(kLongestArgument);
  const std::string cut = text.substr(0, kLongestText);
  const std::string baseName(kLongestArgument - 4, 's');

  const Outcome binary = LogTool({"BOTH", "INFO", "a.c", "1", text});
  const std::string fileAfterFirst = ReadFile(m_dir / "diagnostic.log");
  const Outcome longName = LogTool({"DBGLOG_ONLY", "INFO", "dir/" + baseName, "2", "t"});
  const std::string file = ReadFile(m_dir / "diagnostic.log");

  EXPECT_EQ(binary.exitCode, 0);
  EXPECT_EQ(longName.exitCode, 0);
  // The text holds no ")]\t", so the first one ends the head.
  for (const std::string* copy : {&fileAfterFirst, &binary.out}) {
    const auto record = test_support::ParseRecordLine(*copy);
    ASSERT_TRUE(record) << copy->substr(0, 80);
    EXPECT_EQ(record->pid, binary.pid);
    EXPECT_EQ(record->level, "INFO");
    EXPECT_EQ(record->source, "a.c");
    EXPECT_EQ(record->lineNo, 1);
    EXPECT_TRUE(record->text == cut + "\n") << "the text is not the first 49,150 bytes";
  }
  EXPECT_EQ(file.compare(0, fileAfterFirst.size(), fileAfterFirst), 0);
  const std::string second = file.substr(fileAfterFirst.size());
  EXPECT_EQ(Texts(second), Strings{"t"});
  EXPECT_NE(second.find("] [" + baseName + "(  2)]\tt\n"), std::string::npos);
  EXPECT_EQ(Texts(longName.out), Strings{"t"});
  if (!binary.logged) {
    GTEST_SKIP() << "system log not checked: " << WhyNoSyslog();
  }
  ASSERT_EQ(binary.logged->size(), 1u);
  EXPECT_TRUE(binary.logged->front() == cut) << "the system log got another text";
}

// 50 MB of pseudo-random bytes: printable lines (with stray '=', '[' and
// ']') or any byte values (NUL among them), then the logging section.
std::string Junk(bool printable) {
  std::minstd_rand random(42);
  std::string junk(50'000'000, '\0');
  for (size_t i = 0; i < junk.size(); ++i) {
    junk[i] = printable ? (i % 80 == 79 ? '\n' : static_cast<char>(' ' + random() % 95))
                        : static_cast<char>(random() % 256);
  }
  return junk + "\n[QVCOMMONLOGGING]\nLogEnable=1\nLogEnableStdOutput=1\nLogFilePath=big.log\n";
}

struct IniCase {
  const char* name;
  std::function<void(const TempDir& dir)> make;  // puts something at ./log.ini
  bool asOtherUser;
  const char* logFile;  // the file that gets the record; null for logging off
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

class BadLogIni : public ::testing::TestWithParam<IniCase> {};

// Whatever is at ./log.ini, log-tool starts, takes what it can read (or
// nothing, and the next candidate ./conf/log.ini) and exits 0.
TEST_P(BadLogIni, TakesWhatItCanReadOrTheNextCandidate) {
  const IniCase& c = GetParam();
  if (c.asOtherUser && geteuid() != 0) {
    GTEST_SKIP() << "running log-tool as another user needs root";
  }
  TempDir dir;
  // Another user may create the log file; sticky, so root's ./log.ini is read.
  ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir / "conf").c_str(), 0755), 0);
  WriteIni(dir / "conf", std::string(kLoggingOn) + "LogFilePath=conf.log\n");
  c.make(dir);
  Strings argv{"DBGLOG_ONLY", "INFO", "a.c", "1", "configured"};
  if (c.asOtherUser) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", LOG_TOOL_PATH});
  } else {
    argv.insert(argv.begin(), LOG_TOOL_PATH);
  }
  const auto run = test_support::RunProcess(argv, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  if (c.logFile == nullptr) {
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test_support::ListDir(dir.Path()), (Strings{"conf", "diagnostic.log", "log.ini"}));
    EXPECT_EQ(ReadFile(dir / "diagnostic.log"), "");
  } else {
    EXPECT_EQ(Texts(run.out), Strings{"configured"});
    EXPECT_EQ(Texts(ReadFile(dir / c.logFile)), Strings{"configured"});
  }
}

const IniCase kIniCases[] = {
    {"UnreadableToTheUser",
     [](const TempDir& dir) {
       WriteIni(dir.Path(), std::string(kLoggingOn) + "LogFilePath=hidden.log\n");
       ASSERT_EQ(chmod((dir / "log.ini").c_str(), 0600), 0);
     },
     true, "conf.log"},
    // Loaded whole: the section at the end is found.
    {"FiftyMegabytesOfText", [](const TempDir& dir) { WriteFile(dir / "log.ini", Junk(true)); },
     false, "big.log"},
    // The reader stops at the first NUL byte and never sees the section:
    // the file counts as loaded, so ./conf/log.ini is not read either.
    {"FiftyMegabytesOfBinary", [](const TempDir& dir) { WriteFile(dir / "log.ini", Junk(false)); },
     false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadLogIni, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
