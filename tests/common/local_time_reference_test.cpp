// ToLocalTime and GetLocalUtcOffset against the C library's localtime,
// which reads TZ again on every call, for every zone of tzdata under
// /usr/share/zoneinfo, switching zones with setenv alone between calls as a
// program that changes its TZ does. Each zone is asked first of the
// functions under test, before the reference has looked at the new TZ.
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/system_helpers.h"
#include "tests/support/reference_run.h"
#include "tests/support/scoped_environment.h"

namespace {

using test_support::ReferenceRun;

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo";

bool IsZoneFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::memcmp(magic, "TZif", 4) == 0;
}

// The name of every zone file, as TZ takes it ("Europe/Paris",
// "right/UTC"...), links included (posix/ holds links to directories).
std::vector<std::string> ZoneNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           kZoneDirectory, std::filesystem::directory_options::follow_directory_symlink)) {
    if (entry.is_regular_file() && IsZoneFile(entry.path())) {
      names.push_back(entry.path().lexically_relative(kZoneDirectory).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Describe(const tm& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d gmtoff %ld %s",
                static_cast<long long>(t.tm_year) + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst, t.tm_gmtoff,
                t.tm_zone == nullptr ? "(null)" : t.tm_zone);
  return text;
}

bool Same(const tm& a, const tm& b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
         a.tm_gmtoff == b.tm_gmtoff && a.tm_zone != nullptr && b.tm_zone != nullptr &&
         std::strcmp(a.tm_zone, b.tm_zone) == 0;
}

// localtime's answer, or errno when it has none.
struct Reference {
  bool converted;
  tm local;
  int error;
};

Reference ReferenceLocalTime(time_t instant) {
  errno = 0;
  const tm* local = localtime(&instant);
  return local == nullptr ? Reference{false, {}, errno} : Reference{true, *local, 0};
}

void CompareInstant(ReferenceRun& run, const std::string& zone, time_t instant) {
  tm local{};
  const int error = ToLocalTime(&local, &instant);
  const Reference reference = ReferenceLocalTime(instant);
  const bool same = reference.converted ? error == 0 && Same(local, reference.local)
                                        : error == reference.error;
  run.CheckLazy(same, [&] {
    return "ToLocalTime(" + std::to_string(instant) + ") in " + zone + ": " +
           (error == 0 ? Describe(local) : "error " + std::to_string(error)) + ", localtime " +
           (reference.converted ? Describe(reference.local)
                                : "error " + std::to_string(reference.error));
  });
}

// The offset now; the reference is taken before and after, in case a
// transition falls between.
void CompareOffsetNow(ReferenceRun& run, const std::string& zone) {
  const Reference before = ReferenceLocalTime(time(nullptr));
  int64_t offset = INT64_MIN;
  const int error = GetLocalUtcOffset(&offset);
  const Reference after = ReferenceLocalTime(time(nullptr));
  run.CheckLazy(error == 0 && (offset == before.local.tm_gmtoff || offset == after.local.tm_gmtoff),
                [&] {
                  return "GetLocalUtcOffset in " + zone + ": " + std::to_string(offset) +
                         " (error " + std::to_string(error) + "), localtime " +
                         std::to_string(before.local.tm_gmtoff);
                });
}

// Fixed instants that every zone is asked for: the epoch and its
// neighbours, the 32-bit edges, the first and last second of years 1 and
// 9999, now, and a year that does not fit in tm_year.
std::vector<time_t> FixedInstants() {
  return {0,
          -1,
          1,
          INT32_MIN,
          static_cast<time_t>(INT32_MIN) - 1,
          INT32_MAX,
          static_cast<time_t>(INT32_MAX) + 1,
          -62135596800,
          253402300799,
          time(nullptr),
          static_cast<time_t>(INT64_MAX)};
}

time_t RandomInstant(ReferenceRun& run) {
  switch (run.Between(0, 2)) {
    case 0:  // the years of most transitions, 1900 to 2100
      return run.Between(-2208988800, 4102444800);
    case 1:  // about 1425 to 2514
      return run.Between(-(int64_t{1} << 34), int64_t{1} << 34);
    default:  // whatever tm_year holds, and beyond
      return run.Between(-(int64_t{1} << 56), int64_t{1} << 56);
  }
}

void CompareZones(ReferenceRun& run, const std::vector<std::string>& zones);

TEST(LocalTimeReference, EveryZoneAgreesWithLocaltime) {
  const std::vector<std::string> zones = ZoneNames();
  ASSERT_GT(zones.size(), 300u) << "tzdata is not installed under " << kZoneDirectory;
  ReferenceRun run("LocalTimeReference");
  {
    const test_support::ScopedEnvironment restore("TZ", "UTC0");
    CompareZones(run, zones);
  }
  tzset();  // the restored TZ, for whatever runs after this test
  EXPECT_EQ(run.Mismatches(), 0u) << run.Summary();
  std::cout << run.Summary() << ", " << zones.size() << " zones" << std::endl;
}

// Every zone once in a random order, with the fixed instants and one random
// one, then random zones and instants while time is left.
void CompareZones(ReferenceRun& run, const std::vector<std::string>& zones) {

  std::vector<std::string> order = zones;
  std::shuffle(order.begin(), order.end(), run.Random());
  const std::vector<time_t> fixed = FixedInstants();
  for (const std::string& zone : order) {
    setenv("TZ", zone.c_str(), 1);
    // The functions under test first, before localtime reloads the zone.
    if (run.Between(0, 1) == 0) {
      CompareOffsetNow(run, zone);
    } else {
      CompareInstant(run, zone, RandomInstant(run));
    }
    for (const time_t instant : fixed) {
      CompareInstant(run, zone, instant);
    }
    CompareOffsetNow(run, zone);
  }
  // Then random zones and instants, a new zone for every comparison.
  while (run.TimeLeft()) {
    const std::string& zone = zones[static_cast<size_t>(run.Between(0, static_cast<int64_t>(zones.size()) - 1))];
    setenv("TZ", zone.c_str(), 1);
    if (run.Between(0, 3) == 0) {
      CompareOffsetNow(run, zone);
    } else {
      CompareInstant(run, zone, RandomInstant(run));
    }
  }
}

}  // namespace
