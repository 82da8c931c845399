// A program that links the logging service follows the same rules as
// log-tool when another user has planted a link at its log path.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/syslog_receiver.h"
#include "tests/support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;

TEST(HostileNeighboursInProcess, ForeignLinkAtTheLogPathIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting as another user needs root";
  }
  std::string whyNot;
  const auto receiver = test_support::SyslogReceiver::Start(&whyNot);
  if (!receiver) {
    GTEST_SKIP() << "no system-log receiver: " << whyNot;
  }
  TempDir shared;
  TempDir own;
  ASSERT_EQ(chmod(shared.Path().c_str(), 0777), 0);
  const std::string victim = own / "victim.txt";
  test_support::WriteFile(victim, "precious\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(test_support::RunProcess(test_support::AsNobody({"/bin/ln", "-s", victim, "app.log"}),
                                     shared.Path())
                .exitCode,
            0);
  test_support::WriteIni(shared.Path(),
                         "LogEnable=1\nLogFileSize=0\nLogFileRotateNum=0\nLogFilePath=app.log\n");

  {
    const test_support::ScopedChdir inShared(shared.Path());
    CCLog logger(true);
    EXPECT_FALSE(logger.IsLogFileOpen());
    logger.WriteLog(DBGLOG_ONLY, 2, __FILE__, __LINE__, "%s", "record");
  }

  EXPECT_EQ(ReadFile(victim), "precious\n");
  struct stat info {};
  ASSERT_EQ(stat(victim.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
  std::vector<std::string> logged;
  for (const auto& message : receiver->Drain(getpid())) {
    logged.push_back(message.text);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "symbolic link not followed: app.log: owned by uid 65534",
                        "Halvistor is unable to open the file app.log for error code = 40"}));
}

}  // namespace
