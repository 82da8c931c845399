// A running program's records follow a change of time zone: the stamp is
// cached for a second, but a new second looks at TZ again.
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ScopedEnvironment;

void WaitForTheNextSecond() {
  const time_t start = time(nullptr);
  while (time(nullptr) == start) {
    usleep(10 * 1000);
  }
}

TEST(LogTimeZone, RecordsFollowAChangeOfTz) {
  const test_support::TempDir dir;
  const test_support::ScopedChdir cwd(dir.Path());
  test_support::WriteIni(dir.Path(), "LogEnable=1\n");
  {
    const ScopedEnvironment utc("TZ", "UTC0");
    CCLog log(true);
    log.WriteLog(DBGLOG_ONLY, 3, "tz.cpp", 1, "%s", "in UTC");
    const ScopedEnvironment east("TZ", "XYZ-9");
    WaitForTheNextSecond();
    log.WriteLog(DBGLOG_ONLY, 3, "tz.cpp", 2, "%s", "nine hours east");
  }
  tzset();  // the restored TZ, for whatever runs after this test

  const std::vector<std::string> lines =
      test_support::SplitLines(test_support::ReadFile(dir / "diagnostic.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(19, 8), " +0000 [") << lines[0];
  EXPECT_EQ(lines[1].substr(19, 8), " +0900 [") << lines[1];
}

}  // namespace
