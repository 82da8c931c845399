// AppendPath in its buffer and string forms, at and around its limits.
#include "common/file_utils.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guarded_buffer.h"

namespace {

// One join, run through the character-buffer form with limit as the buffer
// size and through both string forms with limit as the maximum length. The
// forms agree: a join that does not fit fails, separator or name.
struct JoinCase {
  std::string name;
  std::string directory;
  size_t limit;
  std::string fileName;
  int bufferResult;
  std::string bufferText;
  int stringResult;
  std::string stringText;
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const JoinCase& row, std::ostream* out) { *out << row.name; }

class PathJoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(PathJoinTest, CharacterBuffer) {
  const JoinCase& row = GetParam();
  test_support::GuardedBuffer<char> buffer(row.limit, '#');
  memcpy(buffer.Data(), row.directory.c_str(), row.directory.size() + 1);

  EXPECT_EQ(AppendPath(buffer.Data(), row.limit, row.fileName.c_str()), row.bufferResult);
  EXPECT_EQ(std::string(buffer.Data()), row.bufferText);
  EXPECT_TRUE(buffer.GuardIntact()) << "written beyond the buffer size";
}

TEST_P(PathJoinTest, NarrowString) {
  const JoinCase& row = GetParam();
  std::string directory = row.directory;
  EXPECT_EQ(AppendPath(directory, row.limit, row.fileName), row.stringResult);
  EXPECT_EQ(directory, row.stringText);
}

TEST_P(PathJoinTest, WideString) {
  const JoinCase& row = GetParam();
  std::wstring directory(row.directory.begin(), row.directory.end());
  const std::wstring fileName(row.fileName.begin(), row.fileName.end());
  EXPECT_EQ(AppendPath(directory, row.limit, fileName), row.stringResult);
  EXPECT_TRUE(std::wstring(row.stringText.begin(), row.stringText.end()) == directory);
}

const std::string kTen = "/abcdefghij";  // 11 characters

INSTANTIATE_TEST_SUITE_P(
    AppendPath, PathJoinTest,
    testing::Values(
        JoinCase{"AddsSeparator", "/var/log", 4096, "a.log", 1, "/var/log/a.log", 1,
                 "/var/log/a.log"},
        JoinCase{"KeepsTrailingSeparator", "/var/log/", 4096, "a.log", 1, "/var/log/a.log", 1,
                 "/var/log/a.log"},
        JoinCase{"EmptyDirectoryGivesTheName", "", 4096, "a.log", 1, "a.log", 1, "a.log"},
        JoinCase{"EmptyDirectoryNameAtTheLimit", "", 5, "a.log", 0, "", 0, ""},
        JoinCase{"EmptyDirectoryNameBelowTheLimit", "", 6, "a.log", 1, "a.log", 1, "a.log"},
        // 11 + '/' + 3 = 15 characters: fits a limit of 16, not of 15.
        JoinCase{"Length15Limit16", kTen, 16, "xyz", 1, kTen + "/xyz", 1, kTen + "/xyz"},
        JoinCase{"Length15Limit15", kTen, 15, "xyz", 0, "", 0, ""},
        JoinCase{"Length16Limit16", kTen, 16, "wxyz", 0, "", 0, ""},
        JoinCase{"EmptyName", "/var", 16, "", 1, "/var/", 1, "/var/"},
        // A directory of limit - 1 characters has no room for the separator,
        // not even before an empty name.
        JoinCase{"OneShortEmptyName", kTen, 12, "", 0, "", 0, ""},
        JoinCase{"OneShortEndingInSlashEmptyName", kTen + "/", 13, "", 1, kTen + "/", 1,
                 kTen + "/"},
        JoinCase{"OneShortWithName", kTen, 12, "x", 0, "", 0, ""}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(AppendPath, TwoArgumentFormUses4096) {
  const std::string directory(4090, 'd');  // 4090 + '/' + 4 = 4095 characters
  std::vector<char> buffer(4096);
  memcpy(buffer.data(), directory.c_str(), directory.size() + 1);
  EXPECT_EQ(AppendPath(buffer.data(), "abcd"), 1);
  EXPECT_EQ(buffer.data(), directory + "/abcd");

  memcpy(buffer.data(), directory.c_str(), directory.size() + 1);
  EXPECT_EQ(AppendPath(buffer.data(), "abcde"), 0);
  EXPECT_STREQ(buffer.data(), "");
}

TEST(AppendPath, RefusedBuffersAreLeftAlone) {
  char buffer[8] = "dir";
  EXPECT_EQ(AppendPath(nullptr, 8, "a"), 0);
  EXPECT_EQ(AppendPath(buffer, 8, nullptr), 0);
  EXPECT_STREQ(buffer, "dir");
  EXPECT_EQ(AppendPath(buffer, 0, "a"), 0);
  EXPECT_STREQ(buffer, "dir") << "a size of 0 must write nothing";
}

TEST(AppendPath, DirectoryWithoutTerminatorInsideTheBufferIsEmptied) {
  char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(AppendPath(buffer, 4, "x"), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[4], 'e');
}

}  // namespace
