// A record written behind a fragment (the head of a record whose writer
// died in the middle of its write, or a write that a full disk cut short)
// stands whole on a line of its own, exactly once, at every moment the
// fragment can appear; the fragment itself stays, since another writer
// may be appending behind it. The moments between the logger's own calls
// are reached by overriding lseek and write in this program.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/logger_test.h"

namespace {

// Run once right after the next seek to the end, the logger's size check.
std::function<void()> g_afterSizeCheck;
// When not 0, the next write of more bytes takes only this many, as a
// full disk does.
size_t g_nextWriteTakes = 0;

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  using Seek = off_t (*)(int, off_t, int);
  static const auto real = reinterpret_cast<Seek>(dlsym(RTLD_NEXT, "lseek"));
  const off_t result = real(fd, offset, whence);
  if (whence == SEEK_END && g_afterSizeCheck) {
    std::exchange(g_afterSizeCheck, nullptr)();
  }
  return result;
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  if (g_nextWriteTakes != 0 && size > g_nextWriteTakes) {
    size = std::exchange(g_nextWriteTakes, 0);
  }
  return real(fd, data, size);
}

namespace {

using test_support::IniKeys;
using test_support::ReadFile;
using test_support::Strings;

// The head of a record line of another process, cut off in its text.
const std::string kFragment = "2026/12/17 04:45:06 +0000 [99999] [ INFO] [dead.c" +
                              std::string(19, ' ') + "(  1)]\tcut sh";

enum class Moment {
  kAtOpen,             // in the file before the logger opened it
  kBeforeSizeCheck,    // appended after the logger's own last record
  kAfterSizeCheck,     // appended between the size check and the write
  kShortWrite,         // the logger's own write cut short by a full disk
  kByteBeforeIsNul,    // no fragment: a file padded with zeros by truncate
};

struct Row {
  const char* name;
  Moment moment;
  Strings lines;  // record texts expected; "~next": the glued copy of next
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class AppendPath : public test_support::LoggerTest, public ::testing::WithParamInterface<Row> {
protected:
  void Plant(const std::string& bytes) {
    const int fd = open((m_dir / "app.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  // How often text stands as the text of a whole record line.
  static int WholeLines(const Strings& texts, const std::string& text) {
    int count = 0;
    for (const std::string& line : texts) {
      count += line == text ? 1 : 0;
    }
    return count;
  }
};

TEST_P(AppendPath, RecordBehindAFragmentStandsWholeOnALineOfItsOwn) {
  const Moment moment = GetParam().moment;
  if (moment == Moment::kAtOpen) {
    Plant("2026/12/17 04:45:05 +0000 [99998] [ INFO] [a.c" + std::string(22, ' ') +
          "(  1)]\tearlier\n" + kFragment);
  }
  if (moment == Moment::kByteBeforeIsNul) {
    Plant(std::string(100, '\0'));
  }
  Start(IniKeys{{"LogEnable", "1"}, {"LogFilePath", "app.log"}});
  Write("first");
  switch (moment) {
    case Moment::kBeforeSizeCheck:
      Plant(kFragment);
      break;
    case Moment::kAfterSizeCheck:
      g_afterSizeCheck = [this] { Plant(kFragment); };
      break;
    case Moment::kShortWrite:
      g_nextWriteTakes = 30;
      break;
    case Moment::kAtOpen:
    case Moment::kByteBeforeIsNul:
      break;
  }
  Write("next");
  ASSERT_FALSE(g_afterSizeCheck) << "the size check was not reached";
  ASSERT_EQ(g_nextWriteTakes, 0u) << "the write was not reached";
  Write("last");

  // Each record stands once as a whole line. Where a fragment was met, it
  // stays, and the copy glued to it ("~" below) is no line of the record's
  // own; zero bytes count as a line end and make no copy.
  const std::string content = ReadFile(m_dir / "app.log");
  const size_t padding = moment == Moment::kByteBeforeIsNul ? 100 : 0;
  EXPECT_EQ(content.find_first_not_of('\0'), padding);
  const Strings texts = test_support::RecordTexts(content.substr(padding));
  const Strings expected = GetParam().lines;
  ASSERT_EQ(texts.size(), expected.size()) << content;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (expected[i][0] == '~') {
      EXPECT_NE(texts[i], expected[i].substr(1)) << "line " << i << " in:\n" << content;
      EXPECT_EQ(WholeLines(texts, expected[i].substr(1)), 1) << content;
    } else {
      EXPECT_EQ(texts[i], expected[i]) << "line " << i << " in:\n" << content;
    }
  }
}

const Row kRows[] = {
    {"FragmentThereAtOpen", Moment::kAtOpen, {"earlier", "~first", "first", "next", "last"}},
    {"FragmentBeforeTheSizeCheck", Moment::kBeforeSizeCheck, {"first", "~next", "next", "last"}},
    {"FragmentBetweenTheSizeCheckAndTheWrite", Moment::kAfterSizeCheck,
     {"first", "~next", "next", "last"}},
    {"ShortWriteOnAFullDisk", Moment::kShortWrite, {"first", "~next", "next", "last"}},
    {"ZeroBytePaddingCountsAsALineEnd", Moment::kByteBeforeIsNul, {"first", "next", "last"}},
};

INSTANTIATE_TEST_SUITE_P(Moments, AppendPath, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
