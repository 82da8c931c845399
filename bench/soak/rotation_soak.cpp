// Soak: one logger writes a million records (or the count given as the
// first argument) while its file rotates at every megabyte. Rotated files
// are checked and deleted as they appear, so the disk holds a few
// megabytes at a time. Prints throughput, rotations, resident memory at
// intervals, and the records lost, duplicated or torn; exits 1 when any
// record is not found exactly once and whole.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "log/CCLog.h"
#include "log/log_rotation.h"

namespace {

constexpr const char* kLogFile = "soak.log";
constexpr int kKeptFiles = 8;  // rotations between two checks never push one out
constexpr uint64_t kCheckEvery = 1000;  // records between looks for rotated files
constexpr uint64_t kReportEvery = 100000;

// "soak <seq> " and a tail of 0 to 63 letters, so lines vary in length.
std::string RecordText(uint64_t seq) {
  std::string text = "soak " + std::to_string(seq) + " ";
  text.append(seq * 2654435761u % 64, static_cast<char>('a' + seq % 26));
  return text;
}

// Follows the record stream across files in the order they were written
// and counts what is not the next record.
class Verifier {
public:
  void CheckFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (!content.empty() && content.back() != '\n') {
      ++m_torn;  // a partial last line
    }
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) {
        end = content.size();
      }
      CheckLine(content.substr(start, end - start));
      start = end + 1;
    }
  }

  uint64_t Seen() const { return m_next; }
  uint64_t Lost() const { return m_lost; }
  uint64_t Duplicated() const { return m_duplicated; }
  uint64_t Torn() const { return m_torn; }

private:
  void CheckLine(const std::string& line) {
    const size_t tab = line.find(")]\t");
    uint64_t seq = 0;
    if (tab == std::string::npos ||
        std::sscanf(line.c_str() + tab + 3, "soak %" SCNu64 " ", &seq) != 1 ||
        line.compare(tab + 3, std::string::npos, RecordText(seq)) != 0) {
      ++m_torn;
      return;
    }
    if (seq < m_next) {
      ++m_duplicated;
      return;
    }
    m_lost += seq - m_next;
    m_next = seq + 1;
  }

  uint64_t m_next = 0;
  uint64_t m_lost = 0;
  uint64_t m_duplicated = 0;
  uint64_t m_torn = 0;
};

// Checks the rotated files, oldest first, and deletes them. Returns how
// many there were.
int CollectRotated(Verifier& verifier) {
  int collected = 0;
  for (int n = kKeptFiles; n >= 1; --n) {
    char name[ROTATED_NAME_SIZE];
    FormatRotatedName(kLogFile, n, name, sizeof name);
    struct stat info;
    if (stat(name, &info) != 0) {
      continue;
    }
    verifier.CheckFile(name);
    std::remove(name);
    ++collected;
  }
  return collected;
}

// VmRSS and VmHWM of this process in KiB, from /proc/self/status.
std::pair<long, long> ResidentKiB() {
  std::ifstream status("/proc/self/status");
  long rss = -1;
  long hwm = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      rss = std::atol(line.c_str() + 6);
    } else if (line.rfind("VmHWM:", 0) == 0) {
      hwm = std::atol(line.c_str() + 6);
    }
  }
  return {rss, hwm};
}

// A scratch directory, removed with its contents.
class ScratchDir {
public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    m_path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
             "/logtool-soak-XXXXXX";
    if (mkdtemp(m_path.data()) == nullptr) {
      m_path.clear();
    }
  }
  ~ScratchDir() {
    if (!m_path.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_path, ignored);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

}  // namespace

int main(int argc, char* argv[]) {
  const uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const ScratchDir dir;
  if (dir.Path().empty() || chdir(dir.Path().c_str()) != 0) {
    std::fprintf(stderr, "rotation_soak: cannot make a scratch directory\n");
    return 2;
  }
  std::FILE* ini = std::fopen("log.ini", "w");
  if (ini == nullptr) {
    std::fprintf(stderr, "rotation_soak: cannot write log.ini\n");
    return 2;
  }
  std::fprintf(ini, "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=1\nLogFileRotateNum=%d\n"
                    "LogFilePath=%s\n", kKeptFiles, kLogFile);
  std::fclose(ini);

  CCLog log(true);
  if (!log.IsLogFileOpen()) {
    std::fprintf(stderr, "rotation_soak: the log file did not open\n");
    return 2;
  }
  Verifier verifier;
  int rotations = 0;
  const auto [startRss, startHwm] = ResidentKiB();
  std::printf("%10s %10s %10s %10s\n", "records", "rotations", "VmRSS KiB", "VmHWM KiB");
  std::printf("%10d %10d %10ld %10ld\n", 0, 0, startRss, startHwm);
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t seq = 0; seq < records; ++seq) {
    log.WriteLog(DBGLOG_ONLY, 3, "soak.cpp", 1, "%s", RecordText(seq).c_str());
    if ((seq + 1) % kCheckEvery == 0) {
      rotations += CollectRotated(verifier);
    }
    if ((seq + 1) % kReportEvery == 0) {
      const auto [rss, hwm] = ResidentKiB();
      std::printf("%10" PRIu64 " %10d %10ld %10ld\n", seq + 1, rotations, rss, hwm);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rotations += CollectRotated(verifier);
  verifier.CheckFile(kLogFile);

  const uint64_t lost = verifier.Lost() + (records - verifier.Seen());
  const auto [endRss, endHwm] = ResidentKiB();
  std::printf("records %" PRIu64 ", rotations %d, %.2f s, %.0f records/s\n", records, rotations,
              seconds, static_cast<double>(records) / seconds);
  std::printf("VmRSS %ld KiB at start, %ld KiB at the end; VmHWM %ld KiB\n", startRss, endRss,
              endHwm);
  std::printf("lost %" PRIu64 ", duplicated %" PRIu64 ", torn %" PRIu64 "\n", lost,
              verifier.Duplicated(), verifier.Torn());
  return lost == 0 && verifier.Duplicated() == 0 && verifier.Torn() == 0 ? 0 : 1;
}
