// Writers of one file set killed at random instants (SIGKILL), for the
// many-writers benchmark's kills table: what survives of the records their
// writers were told had been written. The writers are bench/peer_writers.h;
// the counting is tests/support/record_census.h (KilledWritersCensus).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/peer_writers.h"

namespace peers {

struct KillRun {
  int kills = 0;
  size_t acknowledged = 0;  // records whose Write had returned
  size_t lost = 0;          // acknowledged, but not found once as a whole line
  size_t duplicated = 0;
  size_t torn = 0;          // lines no killed write explains
  size_t fragments = 0;     // starts of records whose writer was killed
  bool fileSetFull = false;  // rotated files may have dropped out
};

// Keeps `processes` writers of peer's file set busy, each new process a
// census stream of its own that acknowledges every record after its Write
// returned, one record in four over 1 KiB; kills one at random after
// every 200 to 1000 acknowledged records and starts another in its place,
// until `records` records are acknowledged; then kills them all and counts
// what the file set holds.
// The draws come from seed. Exits when a writer ends other than by a kill.
KillRun RunUnderKills(Peer peer, int processes, size_t records, uint32_t seed);

}  // namespace peers
