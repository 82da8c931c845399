// The logger's write side and start-up, in one process: level table, base
// names, line formats, limits, log.ini reading and log-file creation.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

using test_support::kDebug;
using test_support::kFatal;
using test_support::kInfo;
using test_support::kWarn;
using test_support::ParseRecordLine;
using test_support::ReadFile;
using test_support::RecordTexts;
using test_support::SplitLines;
using test_support::StdoutCapture;
using test_support::Strings;
using test_support::WriteFile;
using test_support::WriteIni;

struct LevelRow {
  int level;
  const char* name;
  int priority;
};

TEST(LevelTable, NamesAndPrioritiesWithUnknownForEverythingElse) {
  const LevelRow rows[] = {
      {0, "FATAL", LOG_CRIT},    {1, "ERROR", LOG_ERR},     {2, "WARN", LOG_WARNING},
      {3, "INFO", LOG_INFO},     {4, "DEBUG", LOG_DEBUG},   {5, "UNKNOWN", LOG_DEBUG},
      {99, "UNKNOWN", LOG_DEBUG}, {-1, "UNKNOWN", LOG_DEBUG},
  };
  for (const LevelRow& row : rows) {
    EXPECT_STREQ(CCLog::GetLevelName(row.level), row.name) << "level " << row.level;
    EXPECT_EQ(CCLog::GetSyslogPriority(row.level), row.priority) << "level " << row.level;
  }
}

TEST(BaseName, PointsBehindTheLastSlash) {
  const struct {
    const char* path;
    const char* base;
  } rows[] = {
      {"dir/sub/file.cpp", "file.cpp"}, {"file.cpp", "file.cpp"}, {"dir/", ""},
      {"/abs.c", "abs.c"},              {"a\\b.cpp", "a\\b.cpp"}, {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(CCLog::GetBaseName(row.path), row.base) << "path " << row.path;
  }
}

TEST(TimeStamp, LocalTimeWithOffset) {
  char buffer[45] = {};
  EXPECT_EQ(CCLog::GetTimeStamp(buffer, sizeof buffer), buffer);
  EXPECT_TRUE(std::regex_match(buffer, std::regex(test_support::kTimeStampPattern))) << buffer;
}

// A logger started in a temporary directory from the log.ini written there.
using LoggerInTempDir = test_support::LoggerTest;

// The part of a record line after the time stamp and process id, or a note
// naming a line that is no record line.
std::string AfterPid(const std::string& line) {
  const auto record = ParseRecordLine(line);
  return record ? record->afterPid : "<no record line: " + line + ">";
}

TEST_F(LoggerInTempDir, FileAndStandardOutputLinesDifferOnlyInTheLineNumberPadding) {
  WriteIni(m_dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\n");
  CCLog log(true);
  StdoutCapture capture;
  const struct {
    int level;
    const char* source;
    int line;
    const char* fileTail;
    const char* outTail;
  } rows[] = {
      {kWarn, "src/main.cpp", 42, "[ WARN] [main.cpp                 ( 42)]\tdisk low\n",
       "[ WARN] [main.cpp                 (042)]\tdisk low\n"},
      {kFatal, "a.c", 7, "[FATAL] [a.c                      (  7)]\tdisk low\n",
       "[FATAL] [a.c                      (007)]\tdisk low\n"},
      {kInfo, "b.c", -5, "[ INFO] [b.c                      ( -5)]\tdisk low\n",
       "[ INFO] [b.c                      (-05)]\tdisk low\n"},
      {99, "x/", 1234, "[UNKNOWN] [                         (1234)]\tdisk low\n",
       "[UNKNOWN] [                         (1234)]\tdisk low\n"},
      {kDebug, "a_source_file_name_longer_than_25.cpp", 1,
       "[DEBUG] [a_source_file_name_longer_than_25.cpp(  1)]\tdisk low\n",
       "[DEBUG] [a_source_file_name_longer_than_25.cpp(001)]\tdisk low\n"},
  };
  for (const auto& row : rows) {
    log.WriteLog(DBGLOG_ONLY, row.level, row.source, row.line, "%s", "disk low");
  }
  const auto outLines = SplitLines(capture.Finish());
  const auto fileLines = SplitLines(ReadFile(LogFile()));
  ASSERT_EQ(fileLines.size(), std::size(rows));
  ASSERT_EQ(outLines.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(AfterPid(fileLines[i]) + "\n", rows[i].fileTail);
    EXPECT_EQ(AfterPid(outLines[i]) + "\n", rows[i].outTail);
  }
  for (const auto& line : {fileLines[0], outLines[0]}) {
    const auto record = ParseRecordLine(line);
    ASSERT_TRUE(record) << line;
    EXPECT_EQ(record->pid, getpid());
  }
}

TEST_F(LoggerInTempDir, AForkedChildPrintsItsOwnProcessId) {
  WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "parent");  // the parent's id is known from here on
  const pid_t child = test_support::StartChild([&log] {
    log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "child");
    return 0;
  });
  ASSERT_EQ(test_support::WaitChild(child), 0);
  const auto lines = SplitLines(ReadFile(LogFile()));
  ASSERT_EQ(lines.size(), 2u);
  const auto pidOf = [](const std::string& line) {
    const auto record = ParseRecordLine(line);
    return record ? record->pid : -1;
  };
  EXPECT_EQ(pidOf(lines[0]), getpid());
  EXPECT_EQ(pidOf(lines[1]), child);
}

TEST_F(LoggerInTempDir, FacilityChoosesTheFileAndStandardOutputFollowsItsSwitchAlone) {
  WriteIni(m_dir.Path(), "LogEnable=1\nLogEnableStdOutput=1\n");
  CCLog log(true);
  StdoutCapture capture;
  for (int facility : {DBGLOG_ONLY, SYSLOG_ONLY, BOTH, 3, -1}) {
    log.WriteLog(facility, kInfo, "f.c", 1, "facility %d", facility);
  }
  const std::string out = capture.Finish();
  const std::string file = ReadFile(LogFile());
  for (int facility : {DBGLOG_ONLY, SYSLOG_ONLY, BOTH, 3, -1}) {
    const std::string text = "\tfacility " + std::to_string(facility) + "\n";
    EXPECT_NE(out.find(text), std::string::npos) << facility;
    EXPECT_EQ(file.find(text) != std::string::npos, facility == DBGLOG_ONLY || facility == BOTH)
        << facility;
  }
}

TEST_F(LoggerInTempDir, LoggingOffWritesNothingAnywhere) {
  WriteIni(m_dir.Path(), "LogEnable=0\nLogEnableStdOutput=1\n");
  CCLog log(true);
  EXPECT_FALSE(log.IsLogEnabled());
  StdoutCapture capture;
  log.WriteLog(BOTH, test_support::kError, "f.c", 1, "dropped");
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(ReadFile(LogFile()), "");
}

TEST_F(LoggerInTempDir, TextIsCutAt49150Characters) {
  WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  const std::string fits(49150, 'a');
  const std::string tooLong = std::string(49150, 'b') + "c";
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s", fits.c_str());
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s", tooLong.c_str());
  EXPECT_EQ(RecordTexts(ReadFile(LogFile())), (Strings{fits, std::string(49150, 'b')}));
}

TEST_F(LoggerInTempDir, PlainTextAndFormattedTextGiveTheSameMessage) {
  WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  const char* const noText = std::getenv("LOGTOOL_TEST_UNSET_VARIABLE");
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s", "50% done %d");
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s%s", "50% done ", "%d");
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "%s", noText);  // as the formatter prints it
  EXPECT_EQ(RecordTexts(ReadFile(LogFile())), (Strings{"50% done %d", "50% done %d", "(null)"}));
}

TEST_F(LoggerInTempDir, AVeryLongSourceNameStillGivesOneWholeLine) {
  WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  const std::string source(8000, 's');
  const std::string text(49150, 't');
  log.WriteLog(DBGLOG_ONLY, kInfo, source.c_str(), 1, "%s", text.c_str());
  const auto lines = SplitLines(ReadFile(LogFile()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[" + source + "(  1)]\t" + text), std::string::npos);
  const auto record = ParseRecordLine(lines[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->source, source);
  EXPECT_EQ(record->text, text);
}

struct IniCase {
  const char* name;
  const char* lines;  // inside the section
  bool enable;
  bool stdOutput;
  int level;
  int size;
  int rotateNum;
  const char* path;
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

class IniReading : public LoggerInTempDir, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniReading, SettingsTakeTheReadersRulesAndDefaults) {
  const IniCase& c = GetParam();
  WriteIni(m_dir.Path(), c.lines);
  CCLog log(true);
  EXPECT_EQ(log.IsLogEnabled(), c.enable);
  EXPECT_EQ(log.IsStdOutputEnabled(), c.stdOutput);
  EXPECT_EQ(log.GetLogLevel(), c.level);
  EXPECT_EQ(log.GetLogFileSize(), c.size);
  EXPECT_EQ(log.GetLogFileRotateNum(), c.rotateNum);
  EXPECT_STREQ(log.GetLogFilePath(), c.path);
}

const IniCase kIniCases[] = {
    {"Defaults", "", false, false, 0, 20, 5, "diagnostic.log"},
    {"AllSet", "LogEnable=1\nLogEnableStdOutput=true\nLogLevel=3\nLogFileSize=7\n"
               "LogFileRotateNum=2\nLogFilePath=x.log\n",
     true, true, 3, 7, 2, "x.log"},
    {"YesAndOn", "LogEnable=yes\nLogEnableStdOutput=On\n", true, true, 0, 20, 5,
     "diagnostic.log"},
    {"OkIsNotABoolean", "LogEnable=ok\nLogEnableStdOutput=nope\n", false, false, 0, 20, 5,
     "diagnostic.log"},
    {"OnlyFirstCharactersCount", "LogEnable=true1\nLogEnableStdOutput=OFF\n", true, false, 0,
     20, 5, "diagnostic.log"},
    {"NumbersWithUnitsTakeTheDefault", "LogFileSize=20MB\nLogFileRotateNum=1.5\n", false, false,
     0, 20, 5, "diagnostic.log"},
    {"HexAndNegative", "LogFileSize=0x10\nLogFileRotateNum=-1\nLogLevel=0X1f\n", false, false,
     31, 16, -1, "diagnostic.log"},
    {"NamesIgnoreCase", "logenable=1\nLOGFILESIZE=3\nlogfilepath=lower.log\n", true, false, 0,
     3, 5, "lower.log"},
    {"LastOfTwoKeysCounts", "LogFileSize=3\nLogFileSize=4\n", false, false, 0, 4, 5,
     "diagnostic.log"},
    {"CommentsAndBlanks", "; LogEnable=1\n# LogFileSize=9\n  LogFileRotateNum  =  8  \n", false,
     false, 0, 20, 8, "diagnostic.log"},
    {"LowBitsOfLongValues", "LogFileSize=4294967297\n", false, false, 0, 1, 5,
     "diagnostic.log"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniReading, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggerInTempDir, KeysOutsideTheSectionAreIgnored) {
  WriteFile(m_dir / "log.ini", "LogEnable=1\n[OTHER]\nLogEnable=1\n[qvcommonlogging]\nLogFileSize=2\n");
  CCLog log(true);
  EXPECT_FALSE(log.IsLogEnabled());
  EXPECT_EQ(log.GetLogFileSize(), 2);
}

TEST_F(LoggerInTempDir, FirstFileThatLoadsWinsEvenWhenEmpty) {
  mkdir((m_dir / "conf").c_str(), 0755);
  WriteIni(m_dir / "conf", "LogEnable=1\nLogFileSize=9\n");
  {
    CCLog log(true);
    EXPECT_EQ(log.GetLogFileSize(), 9);  // ./log.ini absent: ./conf/log.ini read
  }
  WriteFile(m_dir / "log.ini", "");
  CCLog log(true);
  EXPECT_FALSE(log.IsLogEnabled());
  EXPECT_EQ(log.GetLogFileSize(), 20);
}

TEST_F(LoggerInTempDir, ByteOrderMarkIsAcceptedByTheReader) {
  WriteFile(m_dir / "log.ini", "\xEF\xBB\xBF[QVCOMMONLOGGING]\nLogEnable=1\n");
  CCLog log(true);
  EXPECT_TRUE(log.IsLogEnabled());
}

TEST_F(LoggerInTempDir, LongPathIsCutAt1023Characters) {
  const std::string longName(1500, 'p');
  WriteIni(m_dir.Path(), "LogFilePath=" + longName + "\n");
  CCLog log(true);
  EXPECT_EQ(std::string(log.GetLogFilePath()), longName.substr(0, 1023));
  EXPECT_FALSE(log.IsLogFileOpen());  // a name that long is refused by the system
}

TEST_F(LoggerInTempDir, RelativePathIsTakenFromTheWorkingDirectory) {
  mkdir((m_dir / "logs").c_str(), 0755);
  WriteIni(m_dir.Path(), "LogEnable=1\nLogFilePath=logs/app.log\n");
  CCLog log(true);
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "here");
  EXPECT_EQ(RecordTexts(ReadFile(m_dir / "logs/app.log")), Strings{"here"});
}

TEST_F(LoggerInTempDir, LogLevelDoesNotFilterRecords) {
  WriteIni(m_dir.Path(), "LogEnable=1\nLogLevel=0\n");
  CCLog log(true);
  for (int level = 0; level <= 5; ++level) {
    log.WriteLog(DBGLOG_ONLY, level, "f.c", level, "level %d", level);
  }
  EXPECT_EQ(SplitLines(ReadFile(LogFile())).size(), 6u);
}

TEST_F(LoggerInTempDir, CreatedFileGetsMode0622WhateverTheUmask) {
  std::optional<CCLog> log;
  {
    const test_support::ScopedUmask mask(077);
    log.emplace(true);
  }
  struct stat info;
  ASSERT_EQ(stat(LogFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0622u);
  EXPECT_TRUE(log->IsLogFileOpen());
}

TEST_F(LoggerInTempDir, ExistingFileKeepsItsModeAndContent) {
  WriteFile(LogFile(), "old line\n");
  chmod(LogFile().c_str(), 0640);
  WriteIni(m_dir.Path(), "LogEnable=1\n");
  CCLog log(true);
  log.WriteLog(DBGLOG_ONLY, kInfo, "f.c", 1, "new");
  struct stat info;
  ASSERT_EQ(stat(LogFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(LogFile()).rfind("old line\n", 0), 0u);
}

TEST_F(LoggerInTempDir, DanglingLinkAtTheLogPathIsNotFollowed) {
  ASSERT_EQ(symlink((m_dir / "target.log").c_str(), LogFile().c_str()), 0);
  CCLog log(true);
  EXPECT_FALSE(log.IsLogFileOpen());
  EXPECT_FALSE(test_support::FileExists(m_dir / "target.log"));
}

// The user webserv is added to the user database of this process's mount
// namespace alone, by copies of /etc/passwd and /etc/group bound over them:
// the machine's files stay as they are, and the tests and programs running
// beside this one never see the user come and go.
TEST_F(LoggerInTempDir, CreatedFileBelongsToWebservWhenThatUserExists) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "adding a user in a private mount namespace and changing owners needs root";
  }
  const test_support::TempDir copies;
  std::vector<std::unique_ptr<test_support::ScopedMount>> database;
  if (getpwnam("webserv") == nullptr) {
    constexpr unsigned kId = 64990;
    ASSERT_EQ(getpwuid(kId), nullptr) << "uid " << kId << " is taken";
    const struct {
      const char* file;
      std::string line;
    } entries[] = {
        {"/etc/passwd", "webserv:x:" + std::to_string(kId) + ":" + std::to_string(kId) +
                            "::/nonexistent:/usr/sbin/nologin\n"},
        {"/etc/group", "webserv:x:" + std::to_string(kId) + ":\n"},
    };
    for (const auto& entry : entries) {
      const std::string copy = copies / std::filesystem::path(entry.file).filename();
      WriteFile(copy, ReadFile(entry.file) + entry.line);
      std::string whyNot;
      database.push_back(test_support::ScopedMount::BindOver(copy, entry.file, &whyNot));
      if (!database.back()) {
        GTEST_SKIP() << whyNot;
      }
    }
  }
  const passwd* webserv = getpwnam("webserv");
  ASSERT_NE(webserv, nullptr);
  const uid_t uid = webserv->pw_uid;
  const gid_t gid = webserv->pw_gid;
  CCLog log(true);
  struct stat info;
  ASSERT_EQ(stat(LogFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_gid, gid);
  EXPECT_EQ(info.st_mode & 07777, 0622u);
}

}  // namespace
