// The writers that bench/many_writers sets side by side, each appending
// census records (tests/support/record_census.h) to a file set of its own
// in the current directory: bare O_APPEND writes of ready lines, this
// project's logger, log4cplus's rolling file appender with UseLockFile and
// spdlog's rotating file sink. All but the bare writes rotate every MiB.
// Each prints the logger's record line, so that one census reads them all;
// the timing and the counting are the benchmark's.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace peers {

enum class Peer { kBare, kLogger, kLog4cplus, kSpdlog };
inline constexpr Peer kAllPeers[] = {Peer::kBare, Peer::kLogger, Peer::kLog4cplus,
                                     Peer::kSpdlog};

// The row name the tables print: "bare write", "logger", "log4cplus",
// "spdlog".
const char* PeerName(Peer peer);

// How many rotated files a run that writes about `bytes` from `processes`
// processes keeps, so that none drops out: twice a rotation every MiB,
// plus one for each process (spdlog counts the size of the file it
// opened plus its own writes, so each process rotates on its own).
int KeptFilesFor(double bytes, int processes);

// Removes what an earlier run left of peer's file set and writes what its
// writers read when they open (the logger's log.ini), so that at most
// keptFiles rotated files are kept. Call before the writers open.
void PrepareFileSet(Peer peer, int keptFiles);

// Hands the content of every file of peer's file set to add, the live file
// and the rotated ones in no particular order, then removes them all.
// Returns how many files there were.
int TakeFileSet(Peer peer, const std::function<void(const std::string& content)>& add);

// One process's writer of a file set.
class RecordWriter {
public:
  virtual ~RecordWriter() = default;

  // What Write takes for a record of text: the text itself, or for the
  // bare writes the whole ready line. Prepared before the timing starts.
  virtual std::string Prepare(const std::string& text) const { return text; }
  // Appends one record and flushes it to the file; exits the process with
  // status 1 when a bare write fails (the libraries report nothing).
  virtual void Write(const std::string& prepared) = 0;
};

// Opens a writer of peer's file set that keeps keptFiles rotated files, as
// PrepareFileSet was called with. Every process opens its own, after the
// fork: none of the libraries may be used across one. Throws
// std::runtime_error when the file cannot be opened.
std::unique_ptr<RecordWriter> OpenWriter(Peer peer, int keptFiles);

}  // namespace peers
