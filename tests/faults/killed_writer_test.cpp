// What a writer killed in the middle of its write leaves at the end of the
// log file (the head of its record, no newline) is cut off by the next
// writer, so that the next record is not glued to it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/faults/file_set.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using Strings = std::vector<std::string>;

TEST(KilledWriter, HeadOfARecordLeftAtTheEndIsCutOffByTheNextWriter) {
  const std::string whole = faults::RecordLine("whole");
  const struct {
    const char* name;
    std::string before;
    std::string kept;
  } rows[] = {
      {"after a whole record", whole + faults::RecordLine("cut short").substr(0, 50), whole},
      {"alone in the file", faults::RecordLine("cut short").substr(0, 60), ""},
      {"only its first byte", whole + "2", whole},
  };
  for (const auto& row : rows) {
    const test_support::TempDir dir;
    const test_support::ScopedChdir cwd(dir.Path());
    test_support::WriteIni(dir.Path(), "LogEnable=1\nLogFilePath=app.log\nLogFileSize=1\n");
    test_support::WriteFile(dir / "app.log", row.before);
    std::optional<CCLog> log(std::in_place, true);
    log->WriteLog(DBGLOG_ONLY, 3, "k.c", 1, "%s", "next");
    log.reset();
    const std::string after = ReadFile(dir / "app.log");
    EXPECT_EQ(after.substr(0, row.kept.size()), row.kept) << row.name;
    EXPECT_EQ(test_support::RecordTexts(after.substr(row.kept.size())), Strings{"next"})
        << row.name;
  }
}

}  // namespace
