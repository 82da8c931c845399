// Where log.ini is looked for: "." and "./conf" from the directory the
// program started in, held as a descriptor, whatever the working directory
// is by the time of a reload.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "log/descriptor.h"
#include "log/settings_file.h"
#include "tests/support/test_support.h"

namespace {

using test_support::TempDir;
using test_support::WriteIni;

constexpr const char* kSection = "QVCOMMONLOGGING";

// The LogFilePath that LoadSettingsFile reads from base, with the working
// directory elsewhere, or "" when it loads none.
std::string PathLoadedFrom(int base) {
  CSimpleIniA ini(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false);
  LoadSettingsFile(ini, base);
  return ini.GetValue(kSection, "LogFilePath", "");
}

TEST(SettingsFile, DotAndConfAreSearchedFromTheStartDirectory) {
  TempDir start;
  TempDir elsewhere;
  ASSERT_EQ(mkdir((start / "conf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((elsewhere / "conf").c_str(), 0755), 0);
  WriteIni(elsewhere.Path(), "LogFilePath=elsewhere.log\n");
  WriteIni(elsewhere / "conf", "LogFilePath=elsewhere-conf.log\n");
  const Descriptor base(open(start.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(base.IsOpen());
  const test_support::ScopedChdir moved(elsewhere.Path());

  WriteIni(start / "conf", "LogFilePath=start-conf.log\n");
  EXPECT_EQ(PathLoadedFrom(base.Get()), "start-conf.log");
  WriteIni(start.Path(), "LogFilePath=start.log\n");
  EXPECT_EQ(PathLoadedFrom(base.Get()), "start.log");
  // AT_FDCWD: the working directory of the moment.
  EXPECT_EQ(PathLoadedFrom(AT_FDCWD), "elsewhere.log");
}

}  // namespace
