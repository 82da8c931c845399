// The rotation chain after a rotation was cut short (a failed rename, a
// writer killed between two renames): the next rotation closes the gap it
// left instead of pushing the oldest file out early.
#include <map>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "log/log_rotation.h"
#include "tests/support/rotation_reference.h"
#include "tests/support/test_support.h"

namespace {

using Tree = std::map<std::string, std::string>;  // file name => content

struct ChainCase {
  const char* name;
  int keep;
  Tree before;
  Tree after;
};

void PrintTo(const ChainCase& row, std::ostream* out) {
  *out << row.name;
}

const ChainCase kCases[] = {
    // app.log moved to _1, then the writer died: _1 is a gap.
    {"GapAtOneIsClosed", 3,
     {{"app.log", "live"}, {"app_2.log", "two"}, {"app_3.log", "three"}},
     {{"app_1.log", "live"}, {"app_2.log", "two"}, {"app_3.log", "three"}}},
    {"GapHigherUpIsClosed", 4,
     {{"app.log", "live"}, {"app_1.log", "one"}, {"app_3.log", "three"}, {"app_4.log", "four"}},
     {{"app_1.log", "live"}, {"app_2.log", "one"}, {"app_3.log", "three"},
      {"app_4.log", "four"}}},
    {"FullChainDropsTheOldest", 3,
     {{"app.log", "live"}, {"app_1.log", "one"}, {"app_2.log", "two"}, {"app_3.log", "three"}},
     {{"app_1.log", "live"}, {"app_2.log", "one"}, {"app_3.log", "two"}}},
    // Nothing would drop out: every file present moves one step up.
    {"GapsBelowAFreeTopAllMove", 5,
     {{"app.log", "live"}, {"app_3.log", "three"}},
     {{"app_1.log", "live"}, {"app_4.log", "three"}}},
    {"OneKept", 1,
     {{"app.log", "live"}, {"app_1.log", "one"}},
     {{"app_1.log", "live"}}},
};

class RotationChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RotationChain, NoFileIsPushedOutWhileTheChainHasRoom) {
  const ChainCase& row = GetParam();
  const test_support::TempDir dir;
  for (const auto& [name, content] : row.before) {
    test_support::WriteFile(dir / name, content);
  }
  test_support::ShiftRotatedFilesOfPath((dir / "app.log").c_str(), row.keep, "rotation_chain_test");
  Tree after;
  for (const std::string& name : test_support::ListDir(dir.Path())) {
    after[name] = test_support::ReadFile(dir / name);
  }
  EXPECT_EQ(after, row.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotationChain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                           return info.param.name;
                         });

}  // namespace
