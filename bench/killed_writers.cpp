#include "bench/killed_writers.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/record_census.h"

namespace peers {

namespace {

// What a writer sends once the Write of its record returned.
struct Ack {
  uint32_t stream;
  uint32_t seq;
};
// Written whole to the pipe, so the parent reads only whole ones.
static_assert(sizeof(Ack) <= PIPE_BUF);

// Record text lengths: one in four over 1 KiB, which log4cplus writes in
// two parts, the others short.
size_t TextLength(std::mt19937& random) {
  return random() % 4 == 0 ? 1500 + random() % 1500 : 20 + random() % 100;
}
// The mean record line those lengths give, with the line's head.
constexpr double kMeanLineBytes = 80 + 0.25 * 2250 + 0.75 * 70;

// A writer process: writes stream's records one after the other, each
// acknowledged on ack, until it is killed.
int Writer(Peer peer, int keptFiles, uint32_t stream, uint32_t seed, int ack) {
  try {
    const std::unique_ptr<RecordWriter> writer = OpenWriter(peer, keptFiles);
    std::mt19937 random(seed);
    for (uint32_t seq = 0;; ++seq) {
      writer->Write(writer->Prepare(test_support::CensusText(static_cast<int>(stream), seq,
                                                             TextLength(random))));
      const Ack done{stream, seq};
      if (write(ack, &done, sizeof done) != sizeof done) {
        return 1;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "many_writers: %s\n", error.what());
    return 1;
  }
}

}  // namespace

KillRun RunUnderKills(Peer peer, int processes, size_t records, uint32_t seed) {
  const int keptFiles = KeptFilesFor(static_cast<double>(records) * kMeanLineBytes, processes);
  PrepareFileSet(peer, keptFiles);
  int ack[2];
  if (pipe2(ack, O_CLOEXEC) != 0 || fcntl(ack[0], F_SETFL, O_NONBLOCK) != 0) {
    std::perror("many_writers: pipe");
    std::exit(1);
  }
  std::mt19937 random(seed);
  std::vector<size_t> acknowledged;  // per stream
  size_t total = 0;
  const auto start = [&] {
    const auto stream = static_cast<uint32_t>(acknowledged.size());
    const uint32_t writerSeed = random();
    acknowledged.push_back(0);
    return test_support::StartChild([&, stream, writerSeed] {
      close(ack[0]);
      // Below the killer, which would otherwise wait for a processor among
      // 16 busy writers while thousands of records go by.
      if (nice(10) < 0) {
        return 1;
      }
      return Writer(peer, keptFiles, stream, writerSeed, ack[1]);
    });
  };
  // Killed writers are reaped at the end: a killed writer ends only once
  // it gets a processor, and waiting for that would hold the kills back.
  std::vector<pid_t> killed;
  const auto stop = [&](pid_t writer) {
    kill(writer, SIGKILL);
    killed.push_back(writer);
  };
  // Reads what the pipe holds; a writer acknowledges its records in order.
  // Returns whether there was anything.
  const auto takeAcks = [&]() -> bool {
    Ack acks[8192];
    const ssize_t got = read(ack[0], acks, sizeof acks);
    for (size_t i = 0; got > 0 && i < static_cast<size_t>(got) / sizeof(Ack); ++i) {
      acknowledged[acks[i].stream] = acks[i].seq + 1;
      ++total;
    }
    return got > 0;
  };
  // Kills come after a number of acknowledged records, not of
  // milliseconds, so that fast and slow writers meet as many per record.
  const auto nextKill = [&] { return total + 200 + random() % 801; };

  std::vector<pid_t> writers;
  for (int p = 0; p < processes; ++p) {
    writers.push_back(start());
  }
  KillRun run;
  for (size_t killAt = nextKill(), idle = 0; total < records;) {
    pollfd readable{ack[0], POLLIN, 0};
    if (poll(&readable, 1, 1000) <= 0) {
      // No record for a second from any writer: one ended on its own, or
      // they are stuck.
      bool ended = false;
      for (const pid_t writer : writers) {
        ended = ended || waitpid(writer, nullptr, WNOHANG) == writer;
      }
      if (ended || ++idle == 10) {
        std::fprintf(stderr, "many_writers: the %s writers failed or stalled\n",
                     PeerName(peer));
        std::exit(1);
      }
      continue;
    }
    idle = 0;
    takeAcks();
    if (total >= killAt) {
      pid_t& victim = writers[random() % writers.size()];
      stop(victim);
      victim = start();
      ++run.kills;
      killAt = nextKill();
    }
  }
  for (const pid_t writer : writers) {
    stop(writer);
  }
  for (const pid_t writer : killed) {
    if (test_support::WaitChild(writer) != 128 + SIGKILL) {
      std::fprintf(stderr, "many_writers: a %s writer failed\n", PeerName(peer));
      std::exit(1);
    }
  }
  while (takeAcks()) {
  }
  close(ack[0]);
  close(ack[1]);

  // Every writer was killed at last, each with at most one record in flight.
  std::vector<size_t> written;
  for (const size_t count : acknowledged) {
    written.push_back(count + 1);
  }
  test_support::KilledWritersCensus census(acknowledged, written);
  const int files = TakeFileSet(peer, [&](const std::string& content) { census.Add(content); });
  run.acknowledged = total;
  run.lost = census.Lost();
  run.duplicated = census.Duplicated();
  run.torn = census.Torn();
  run.fragments = census.Fragments();
  run.fileSetFull = files > keptFiles;
  return run;
}

}  // namespace peers
