// The cost of one rotation against LogFileRotateNum and against the
// number of rotated files present: a record that rotates the file through
// the logger (shift, fresh file, reload of log.ini, write) and the shift
// alone. Prints medians over many rotations; the first column should stay
// flat as LogFileRotateNum grows, and grow in step with the files present.
// Then the same rotating record, and a whole rotating run of log-tool,
// beside 300,000 unrelated names in the log file's directory against
// beside none: with the default LogFileRotateNum the two should lie within
// a few milliseconds of each other, since the rotation looks its few names
// up instead of reading the directory; the row with the largest
// LogFileRotateNum, which lists the directory, shows what that would cost.
//
//   rotation_cost [ROTATIONS]
// runs in the current directory, which it leaves as it found it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/CCLog.h"
#include "log/log_rotation.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/rotation_reference.h"

namespace {

constexpr const char* kLogFile = "bench.log";

double NowMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string RotatedName(int n) {
  char name[ROTATED_NAME_SIZE];
  return FormatRotatedName(kLogFile, n, name, sizeof name);
}

void Touch(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    close(fd);
  }
}

struct Row {
  int keep;
  int files;
};

// Microseconds of each of rotations records that one logger writes in the
// working directory, each rotating; the file pushed out is removed after
// each, so that every rotation moves the same files.
std::vector<double> TimeRotatingRecords(int rotations, const std::string& pushedOut) {
  std::vector<double> records;
  CCLog log(true);
  for (int i = 0; i < rotations; ++i) {
    const double start = NowMicros();
    log.WriteLog(DBGLOG_ONLY, 2, "src/main.cpp", 42, "%s", "disk low");
    records.push_back(NowMicros() - start);
    unlink(pushedOut.c_str());
  }
  return records;
}

// Medians in microseconds of a rotating record and of the shift alone,
// with `files` rotated files present before each rotation: the one pushed
// above them is removed between rotations, outside the timing.
std::pair<double, double> MeasureRow(const Row& row, int rotations) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir = home / ("rotation-" + std::to_string(row.keep));
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  std::ofstream("log.ini") << "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=0\nLogFilePath="
                           << kLogFile << "\nLogFileRotateNum=" << row.keep << "\n";
  for (int n = 1; n <= row.files; ++n) {
    Touch(RotatedName(n));
  }
  const std::string pushedOut = RotatedName(row.files + 1);
  const std::vector<double> records = TimeRotatingRecords(rotations, pushedOut);
  std::vector<double> shifts;
  for (int i = 0; i < rotations; ++i) {
    const double start = NowMicros();
    test_support::ShiftRotatedFilesOfPath(kLogFile, row.keep, DEFAULT_SYSLOG_IDENTITY);
    shifts.push_back(NowMicros() - start);
    unlink(pushedOut.c_str());
    Touch(kLogFile);
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
  return {Median(records), Median(shifts)};
}

struct CrowdRow {
  int keep;
  int names;  // unrelated names beside the log file
};

// Medians of a rotating record in microseconds (one logger, as a
// long-running program rotates) and of a rotating run of log-tool in
// milliseconds (a process each, as a script logs), with row.names
// unrelated names and two rotated files beside the log file.
std::pair<double, double> MeasureCrowdRow(const CrowdRow& row, int rotations) {
  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path dir = home / ("beside-" + std::to_string(row.names));
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  std::ofstream("log.ini") << "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=0\nLogFilePath="
                           << kLogFile << "\nLogFileRotateNum=" << row.keep << "\n";
  test_support::CrowdDirectory(dir, row.names);
  for (int n = 1; n <= 2; ++n) {
    Touch(RotatedName(n));
  }
  const std::string pushedOut = RotatedName(3);
  const std::vector<double> records = TimeRotatingRecords(rotations, pushedOut);
  std::vector<double> runs;
  for (int i = 0; i < rotations; ++i) {
    const double start = NowMicros();
    test_support::RunLogTool({"DBGLOG_ONLY", "WARN", "a.c", "1", "disk low"}, dir);
    runs.push_back((NowMicros() - start) / 1e3);
    unlink(pushedOut.c_str());
  }
  std::filesystem::current_path(home);
  std::filesystem::remove_all(dir);
  return {Median(records), Median(runs)};
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rotations = argc > 1 ? std::atoi(argv[1]) : 101;
  if (rotations < 1) {
    std::fprintf(stderr, "rotation_cost: ROTATIONS must be at least 1\n");
    return 2;
  }
  const Row rows[] = {
      {5, 2},          {1000, 2},         {1000000, 2},         {INT_MAX, 2},
      {INT_MAX, 1},    {INT_MAX, 10},     {INT_MAX, 100},       {INT_MAX, 1000},
  };
  std::printf("%-16s %13s %12s %12s %16s\n", "LogFileRotateNum", "rotated files", "record us",
              "shift us", "shift us / file");
  for (const Row& row : rows) {
    const auto [record, shift] = MeasureRow(row, rotations);
    std::printf("%-16d %13d %12.1f %12.1f %16.2f\n", row.keep, row.files, record, shift,
                shift / (row.files + 1));
  }
  const CrowdRow crowdRows[] = {{5, 0}, {5, 300000}, {INT_MAX, 0}, {INT_MAX, 300000}};
  std::printf("\n%-16s %15s %12s %16s\n", "LogFileRotateNum", "unrelated names", "record us",
              "log-tool run ms");
  for (const CrowdRow& row : crowdRows) {
    const auto [record, run] = MeasureCrowdRow(row, rotations);
    std::printf("%-16d %15d %12.1f %16.2f\n", row.keep, row.names, record, run);
  }
  return 0;
}
