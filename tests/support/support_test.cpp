// The support library's process and buffer helpers: what a test relies on
// when it uses them.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using namespace test_support;

TEST(Children, ExitStatusOrSignal) {
  EXPECT_EQ(RunInChild([] { return 7; }), 7);
  EXPECT_EQ(RunInChild([] { return raise(SIGKILL); }), 128 + SIGKILL);
  EXPECT_EQ(WaitChild(getpid()), -1);  // not a child
}

TEST(Children, RunProcessGivesStatusOutputAndDirectory) {
  TempDir dir;
  const auto run = RunProcess({"/bin/sh", "-c", "pwd; echo $EXTRA; exit 3"}, dir.Path(),
                              {"EXTRA=value"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, dir.Path() + "\nvalue\n");
  EXPECT_EQ(RunProcess({"/nonexistent/program"}, dir.Path()).exitCode, 127);
  EXPECT_EQ(RunProcess({"/bin/true"}, dir / "missing").exitCode, 126);
}

TEST(TempDirectory, WritesLogIniAndIsRemovedWithItsContents) {
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    dir.WriteLogIni({{"LogEnable", "1"}, {"LogFilePath", "app.log"}});
    EXPECT_EQ(ReadFile(dir / "log.ini"), "[QVCOMMONLOGGING]\nLogEnable=1\nLogFilePath=app.log\n");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    WriteIni(dir / "sub", "; comment\n");
    EXPECT_EQ(ReadFile(dir / "sub/log.ini"), "[QVCOMMONLOGGING]\n; comment\n");
    dir.Clear();
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{});
    WriteFile(dir / "left", "x");
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(ScopedState, WorkingDirectoryAndUmaskComeBack) {
  TempDir dir;
  const mode_t maskBefore = umask(022);
  umask(maskBefore);
  char cwdBefore[4096] = {};
  ASSERT_NE(getcwd(cwdBefore, sizeof cwdBefore), nullptr);
  {
    const ScopedChdir cwd(dir.Path());
    const ScopedUmask mask(077);
    WriteFile("created", "");
    EXPECT_EQ(ModeOf(dir / "created"), 0600);
  }
  char cwdAfter[4096] = {};
  ASSERT_NE(getcwd(cwdAfter, sizeof cwdAfter), nullptr);
  EXPECT_EQ(std::string(cwdAfter), std::string(cwdBefore));
  const mode_t maskAfter = umask(022);
  umask(maskAfter);
  EXPECT_EQ(maskAfter, maskBefore);
}

TEST(GuardedBuffer, SeesWritesPastTheSize) {
  GuardedBuffer<wchar_t> buffer(4, L'#');
  EXPECT_EQ(buffer.Contents(), L"####");
  EXPECT_TRUE(buffer.GuardIntact());
  buffer.Data()[3] = L'a';
  EXPECT_TRUE(buffer.GuardIntact());
  buffer.Data()[4] = L'b';
  EXPECT_FALSE(buffer.GuardIntact());
  EXPECT_EQ(buffer.Guard(), L"b" + std::wstring(kGuardElements - 1, L'#'));
  EXPECT_EQ(buffer.Elements().size(), 4 + kGuardElements);
}

TEST(StdoutCapture, TakesInPiecesAndRestores) {
  StdoutCapture capture;
  std::printf("one\n");
  EXPECT_EQ(capture.Take(), "one\n");
  std::printf("two");
  (void)write(STDOUT_FILENO, "three", 5);
  // The stream's pending "two" is flushed at the end, after the descriptor's write.
  const std::string rest = capture.Finish();
  EXPECT_EQ(rest, "threetwo");
  EXPECT_EQ(capture.Finish(), "");
}

}  // namespace
