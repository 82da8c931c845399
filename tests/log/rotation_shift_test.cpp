// The logger's shift of rotated files, by each of its searches (looking
// each name up, listing the directory, and the choice between them),
// against the one-by-one chain it replaces: the same files must end up
// under the same names in every arrangement, whatever LogFileRotateNum is.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_rotation.h"
#include "tests/support/rotation_reference.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace {

using test_support::SnapshotTree;
using test_support::TempDir;
using test_support::WriteFile;

// Links of other users are refused with a report under this identity; the
// arrangements here hold none.
constexpr const char* kIdentity = "rotation-shift-test";

// A log-file path and the parts around which its rotated names put "_n".
struct PathSpelling {
  const char* path;
  const char* stem;
  const char* extension;
};

constexpr PathSpelling kPaths[] = {
    {"app.log", "app", ".log"},
    {"applog", "applog", ""},
    {"app.old.log", "app.old", ".log"},
    {"logs/app.log", "logs/app", ".log"},
    {"my.app/current", "my.app/current", ""},
};

// What stands at a name: a renameable file, something the read probe
// refuses (a dangling link), something a rename into fails on (a directory
// holding a file), or something that moves like a file.
enum class Kind { File, DanglingLink, LinkToFile, EmptyDir, FullDir, Fifo };
constexpr Kind kKinds[] = {Kind::File,     Kind::File,     Kind::File, Kind::DanglingLink,
                           Kind::LinkToFile, Kind::EmptyDir, Kind::FullDir, Kind::Fifo};

void Plant(const std::string& dir, const std::string& name, Kind kind) {
  const std::string path = dir + "/" + name;
  switch (kind) {
    case Kind::File:
      WriteFile(path, name + "\n");
      break;
    case Kind::DanglingLink:
      ASSERT_EQ(symlink("nowhere", path.c_str()), 0) << name;
      break;
    case Kind::LinkToFile: {
      // The target sits beside the link under a name that is not ours.
      const std::string target = "data-" + std::to_string(std::hash<std::string>{}(name));
      WriteFile(path.substr(0, path.rfind('/') + 1) + target, name + " via link\n");
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << name;
      break;
    }
    case Kind::EmptyDir:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << name;
      break;
    case Kind::FullDir:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << name;
      WriteFile(path + "/inside", name + "\n");
      break;
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << name;
      break;
  }
}

struct Arrangement {
  const PathSpelling* spelling;
  int keep;
  // The reference walks every number below its keep: for a huge keep it
  // gets one just above the highest number present, which moves the same
  // files, since all names in between are missing.
  int referenceKeep;
  std::vector<std::pair<std::string, Kind>> entries;
};

Arrangement RandomArrangement(std::mt19937& random) {
  constexpr int kKeeps[] = {0, 1, 2, 3, 5, 8, 12, 1000, 1000000, INT_MAX};
  const auto pick = [&](int count) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, count - 1)(random));
  };
  Arrangement a;
  a.spelling = &kPaths[pick(std::size(kPaths))];
  a.keep = kKeeps[pick(std::size(kKeeps))];
  const int highest = std::min(a.keep, 12) + 2;
  const std::string stem = a.spelling->stem;
  const std::string extension = a.spelling->extension;
  int highestPresent = 0;
  for (int n = 0; n <= highest; ++n) {
    if (n > 0 && pick(3) == 0) {
      continue;  // a gap
    }
    // The live file is mostly a file, sometimes unreadable or missing.
    const Kind kind = n == 0 ? (pick(6) == 0 ? Kind::DanglingLink : Kind::File)
                             : kKinds[pick(std::size(kKinds))];
    if (n == 0 && pick(10) == 0) {
      continue;
    }
    char name[ROTATED_NAME_SIZE];
    a.entries.emplace_back(FormatRotatedName(a.spelling->path, n, name, sizeof name), kind);
    highestPresent = n;
  }
  // Names that read like ours but are not: never touched.
  const std::string foreign[] = {
      stem + "_01" + extension,     stem + "_x" + extension,  stem + "_+1" + extension,
      stem + "_ 1" + extension,     stem + "_-1" + extension, stem + "__1" + extension,
      stem + "_1" + extension + ".bak", stem + "_1" + extension + "_1",
      stem + "_4294967297" + extension, stem + "_99999999999999999999" + extension,
      stem + "_" + extension,       stem + "1" + extension,
  };
  for (const std::string& name : foreign) {
    if (pick(3) == 0 && name != a.spelling->path) {
      a.entries.emplace_back(name, Kind::File);
    }
  }
  a.referenceKeep = a.keep <= highest ? a.keep : highestPresent + 2;
  return a;
}

// Lays the arrangement out in a fresh directory and returns its path.
void LayOut(const TempDir& dir, const Arrangement& a) {
  for (const char* sub : {"logs", "my.app"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  }
  for (const auto& [name, kind] : a.entries) {
    Plant(dir.Path(), name, kind);
  }
}

// Looking up every name of a keep above this takes longer than the test
// should: such arrangements are left to the listing.
constexpr int kLargestKeepLookedUp = 1000;

const char* SearchName(RotatedSearch search) {
  switch (search) {
    case RotatedSearch::kLookUpNames:
      return "LookUpNames";
    case RotatedSearch::kListDirectory:
      return "ListDirectory";
    case RotatedSearch::kCheapest:
      break;
  }
  return "Cheapest";
}

class ShiftSearch : public ::testing::TestWithParam<RotatedSearch> {};

TEST_P(ShiftSearch, MovesWhatTheOneByOneChainMovesInRandomArrangements) {
  constexpr unsigned kSeed = 20261216;
  constexpr int kArrangements = 400;
  std::mt19937 random(kSeed);
  for (int round = 0; round < kArrangements; ++round) {
    const Arrangement a = RandomArrangement(random);
    if (GetParam() == RotatedSearch::kLookUpNames && a.keep > kLargestKeepLookedUp) {
      continue;
    }
    TempDir scanned;
    TempDir reference;
    LayOut(scanned, a);
    LayOut(reference, a);
    const std::string before = SnapshotTree(scanned.Path());
    ASSERT_EQ(before, SnapshotTree(reference.Path()));

    test_support::ShiftRotatedFilesOfPath((scanned / a.spelling->path).c_str(), a.keep, kIdentity,
                                          GetParam());
    test_support::ShiftRotatedFilesOneByOne((reference / a.spelling->path).c_str(),
                                            a.referenceKeep, kIdentity);
    ASSERT_EQ(SnapshotTree(scanned.Path()), SnapshotTree(reference.Path()))
        << SearchName(GetParam()) << ", round " << round << " of seed " << kSeed << ", path "
        << a.spelling->path
        << ", LogFileRotateNum " << a.keep << ", before:\n"
        << before;
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, ShiftSearch,
                         ::testing::Values(RotatedSearch::kLookUpNames,
                                           RotatedSearch::kListDirectory,
                                           RotatedSearch::kCheapest),
                         [](const auto& info) { return std::string(SearchName(info.param)); });

// Numbers at the very top of the range: the file numbered keep - 1 moves
// to keep, replacing the one there; the ones above are not ours.
TEST(ShiftRotatedFiles, LargestRotateNumMovesOnlyTheFilesPresent) {
  TempDir dir;
  for (const char* name : {"app.log", "app_1.log", "app_2147483646.log", "app_2147483647.log",
                           "app_2147483648.log", "app_01.log"}) {
    WriteFile(dir / name, std::string(name) + "\n");
  }
  test_support::ShiftRotatedFilesOfPath((dir / "app.log").c_str(), INT_MAX, kIdentity);
  // The chain is full at its top and has a gap at _2: the files below the
  // gap move into it, and the oldest stays.
  EXPECT_EQ(SnapshotTree(dir.Path()),
            "app_01.log file app_01.log\n\n"
            "app_1.log file app.log\n\n"
            "app_2.log file app_1.log\n\n"
            "app_2147483646.log file app_2147483646.log\n\n"
            "app_2147483647.log file app_2147483647.log\n\n"
            "app_2147483648.log file app_2147483648.log\n\n");
  // Without _2147483647 nothing would drop out: everything moves up.
  TempDir open;
  for (const char* name : {"app.log", "app_1.log", "app_2147483646.log"}) {
    WriteFile(open / name, std::string(name) + "\n");
  }
  test_support::ShiftRotatedFilesOfPath((open / "app.log").c_str(), INT_MAX, kIdentity);
  EXPECT_EQ(SnapshotTree(open.Path()),
            "app_1.log file app.log\n\n"
            "app_2.log file app_1.log\n\n"
            "app_2147483647.log file app_2147483646.log\n\n");
}

}  // namespace
