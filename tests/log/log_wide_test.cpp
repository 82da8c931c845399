// The logger's wide-character entries: the same lines as the narrow entries
// on every sink, nothing at all for a record that the environment's
// encoding cannot carry, and no work while logging is off.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"
#include "tests/support/replaced_new.h"

namespace {

using test_support::kInfo;
using test_support::ReadFile;
using test_support::RecordTexts;
using test_support::ScopedLocaleEnvironment;
using test_support::SplitLines;
using test_support::StdoutCapture;
using test_support::ThreadAllocations;
using test_support::Strings;

constexpr const char* kMissingLocale = "xx_NOWHERE.UTF-8";

// A logger started in a temporary directory, with a system-log receiver
// when one can be had; without one, the checks of the system log mark the
// test skipped.
class WideEntries : public test_support::LoggerTest {
protected:
  void SetUp() override { StartSyslog(); }

  // The messages this process sent.
  std::vector<test_support::SyslogMessage> OwnSyslogMessages() { return m_receiver->Drain(getpid()); }
};

// The part of a line after the time stamp and this process's id:
// "2024/03/05 14:07:09 +0100 [04211] ".
std::string AfterPid(const std::string& line) {
  const auto record = test_support::ParseRecordLine(line);
  if (!record || record->pid != getpid()) {
    return "<no record line of this process: " + line + ">";
  }
  return record->afterPid;
}

// ASCII only: each character widens to the same code.
std::wstring Widen(const char* ascii) {
  return std::wstring(ascii, ascii + std::strlen(ascii));
}

struct Record {
  int level;
  const char* source;
  int line;
  const char* text;
  const char* fileTail;  // the line after the timestamp and pid
  const char* outTail;
  int syslogHeader;  // facility and priority
};

const Record kRecords[] = {
    {test_support::kWarn, "src/main.cpp", 42, "disk low", "[ WARN] [main.cpp                 ( 42)]\tdisk low",
     "[ WARN] [main.cpp                 (042)]\tdisk low", LOG_USER | LOG_WARNING},
    {test_support::kFatal, "dir/sub/", 7, "", "[FATAL] [                         (  7)]\t",
     "[FATAL] [                         (007)]\t", LOG_USER | LOG_CRIT},
    {99, "a.c", -5, "100% %s %d", "[UNKNOWN] [a.c                      ( -5)]\t100% %s %d",
     "[UNKNOWN] [a.c                      (-05)]\t100% %s %d", LOG_USER | LOG_DEBUG},
};

struct Entry {
  const char* name;
  void (*write)(CCLog& log, int facility, const Record& record);
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

const Entry kEntries[] = {
    {"Narrow",
     [](CCLog& log, int facility, const Record& r) {
       log.WriteLog(facility, r.level, r.source, r.line, "%s", r.text);
     }},
    {"Wide",
     [](CCLog& log, int facility, const Record& r) {
       log.WriteLog(facility, r.level, Widen(r.source).c_str(), r.line, L"%ls",
                    Widen(r.text).c_str());
     }},
};

class BothEntries : public WideEntries, public ::testing::WithParamInterface<Entry> {};

TEST_P(BothEntries, WriteTheSameLinesOnEverySink) {
  const ScopedLocaleEnvironment environment("C");
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\n");
  CCLog log(true);
  StdoutCapture capture;
  for (const Record& record : kRecords) {
    GetParam().write(log, BOTH, record);
  }
  const auto outLines = SplitLines(capture.Finish());
  const auto fileLines = SplitLines(ReadFile(LogFile()));
  ASSERT_EQ(outLines.size(), std::size(kRecords));
  ASSERT_EQ(fileLines.size(), std::size(kRecords));
  for (size_t i = 0; i < std::size(kRecords); ++i) {
    EXPECT_EQ(AfterPid(fileLines[i]), kRecords[i].fileTail);
    EXPECT_EQ(AfterPid(outLines[i]), kRecords[i].outTail);
  }
  if (!m_receiver) {
    GTEST_SKIP() << "file and standard output checked; system log not: " << WhyNoSyslog();
  }
  const auto messages = OwnSyslogMessages();
  ASSERT_EQ(messages.size(), std::size(kRecords));
  for (size_t i = 0; i < std::size(kRecords); ++i) {
    EXPECT_EQ(messages[i].priority, kRecords[i].syslogHeader) << messages[i].raw;
    EXPECT_EQ(messages[i].text, kRecords[i].text);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, BothEntries, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WideEntries, RecordTheEnvironmentCannotCarryIsDroppedEverywhere) {
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\n");
  CCLog log(true);
  const struct {
    const char* environment;  // LC_ALL
    const wchar_t* source;
    const wchar_t* text;
  } rows[] = {
      {"C", L"src/main.cpp", L"caf\u00e9"},        // in the text
      {"C", L"src/caf\u00e9.cpp", L"plain"},       // in the source-file name
      {"C.UTF-8", L"main.cpp", L"bad \xD800"},     // a lone surrogate has no UTF-8 form
      {kMissingLocale, L"main.cpp", L"plain"},     // the locale cannot be built
  };
  StdoutCapture capture;
  for (const auto& row : rows) {
    const ScopedLocaleEnvironment environment(row.environment);
    log.WriteLog(BOTH, kInfo, row.source, 1, L"%ls", row.text);
  }
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(ReadFile(LogFile()), "");
  if (!m_receiver) {
    GTEST_SKIP() << "file and standard output checked; system log not: " << WhyNoSyslog();
  }
  EXPECT_TRUE(OwnSyslogMessages().empty());
}

TEST_F(WideEntries, EnvironmentLocaleChoosesTheEncodingAndBaseNameIsTakenAfterIt) {
  const ScopedLocaleEnvironment environment("C.UTF-8");
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  log.WriteLog(DBGLOG_ONLY, kInfo, L"dir/\u00e9t\u00e9.cpp", 5, L"caf\u00e9 %d \U0001F600", 2);
  const auto lines = SplitLines(ReadFile(LogFile()));
  ASSERT_EQ(lines.size(), 1u);
  const std::string base = "\xC3\xA9t\xC3\xA9.cpp";  // nine bytes; padding counts bytes
  EXPECT_EQ(AfterPid(lines[0]), "[ INFO] [" + base + std::string(25 - 9, ' ') +
                                    "(  5)]\tcaf\xC3\xA9 2 \xF0\x9F\x98\x80");
}

// 32 letters fill one chunk of the conversion; the C library aborts on a
// conversion call left with nothing but a tag character that it leaves out.
TEST_F(WideEntries, TagCharactersTheEncodingLacksAreLeftOutOfTheRecord) {
  const ScopedLocaleEnvironment environment("C");
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  const std::wstring text = std::wstring(32, L'a') + static_cast<wchar_t>(0xE0041);
  log.WriteLog(DBGLOG_ONLY, kInfo, L"f.c", 1, L"%ls", text.c_str());
  EXPECT_EQ(RecordTexts(ReadFile(LogFile())), Strings{std::string(32, 'a')});
}

TEST_F(WideEntries, TextIsCutAt49150WideCharacters) {
  const ScopedLocaleEnvironment environment("C");
  test_support::WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  const std::wstring fits(49150, L'a');
  const std::wstring tooLong = std::wstring(49150, L'b') + L"c";
  log.WriteLog(DBGLOG_ONLY, kInfo, L"f.c", 1, L"%ls", fits.c_str());
  log.WriteLog(DBGLOG_ONLY, kInfo, L"f.c", 1, L"%ls", tooLong.c_str());
  EXPECT_EQ(RecordTexts(ReadFile(LogFile())),
            (Strings{std::string(49150, 'a'), std::string(49150, 'b')}));
}

// %n stores how many characters were formatted, so it shows whether
// formatting ran; the allocation count shows whether a conversion ran.
TEST_F(WideEntries, LoggingOffNeitherFormatsNorConverts) {
  const ScopedLocaleEnvironment environment("C.UTF-8");
  const wchar_t* const source = L"a_source_file_name_beyond_short_strings.cpp";
  const wchar_t* const text = L"a text longer than short-string storage";
  test_support::WriteIni(m_dir.Path(), "LogEnable=0\nLogEnableStdOutput=1\n");
  CCLog off(true);
  StdoutCapture capture;
  int formatted = -1;
  long before = ThreadAllocations();
  off.WriteLog(BOTH, kInfo, source, 1, L"%ls%n", text, &formatted);
  const long allocations = ThreadAllocations() - before;
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(formatted, -1);
  EXPECT_EQ(ReadFile(LogFile()), "");

  CCLog on(false);  // logging on, standard output off, no log file
  before = ThreadAllocations();
  on.WriteLog(-1, kInfo, source, 1, L"%ls%n", text, &formatted);
  EXPECT_GT(ThreadAllocations() - before, 0);
  EXPECT_EQ(formatted, static_cast<int>(std::wcslen(text)));
}

}  // namespace
