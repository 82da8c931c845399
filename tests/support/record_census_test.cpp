// The record census: self-describing texts, and what it counts as missing,
// duplicated and torn.
#include "tests/support/record_census.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::CensusText;
using test_support::KilledWritersCensus;
using test_support::RecordCensus;

std::string RecordLine(const std::string& text) {
  return "2026/03/05 14:07:09 +0100 [04211] [ INFO] [a.c                      (  1)]\t" + text +
         "\n";
}

TEST(CensusText, NamesItselfAndFillsUpToItsLength) {
  EXPECT_EQ(CensusText(2, 5, 12), "2:5:12:fffff");
  EXPECT_EQ(CensusText(0, 27, 3), "0:27:3:");
  EXPECT_EQ(CensusText(1, 0, 9).size(), 9u);
}

TEST(RecordCensus, CountsMissingDuplicatedAndTorn) {
  RecordCensus census({3, 1});
  const std::string whole = CensusText(0, 1, 40);
  census.Add(RecordLine(CensusText(0, 0, 40)) + RecordLine(whole) + RecordLine(whole));
  census.Add(RecordLine(whole.substr(0, 30)));                // cut short
  census.Add(RecordLine(CensusText(0, 3, 40)));               // beyond the stream
  census.Add(RecordLine(CensusText(2, 0, 40)));               // no such stream
  census.Add("half a line\n");                                 // no head
  const std::string last = RecordLine(CensusText(1, 0, 20));
  census.Add(last.substr(0, last.size() - 1));               // no final newline
  EXPECT_EQ(census.Missing(), 1u);  // stream 0, record 2
  EXPECT_EQ(census.Duplicated(), 1u);
  EXPECT_EQ(census.Torn(), 5u);
  EXPECT_EQ(census.Summary(), "missing 1, duplicated 1, torn 5");
}

// Rotations that keep no files empty the log: what is left of a stream must
// be a suffix of it, in the order written. Each row adds the record numbers
// of stream 0 (of 5 records) in the order given.
TEST(RecordCensus, CountsGapsBehindAKeptRecordAndRecordsOutOfOrder) {
  struct Row {
    std::vector<size_t> added;
    size_t gaps;
    size_t outOfOrder;
  };
  const Row rows[] = {
      {{0, 1, 2, 3, 4}, 0, 0}, {{2, 3, 4}, 0, 0}, {{4}, 0, 0},       {{}, 0, 0},
      {{1, 3, 4}, 1, 0},       {{0, 4}, 3, 0},    {{2, 4, 3}, 0, 1}, {{4, 3, 2, 1, 0}, 0, 4},
      {{3, 3, 4}, 0, 0},       {{3, 4, 3}, 0, 1},
  };
  for (const Row& row : rows) {
    RecordCensus census({5, 2});
    census.Add(RecordLine(CensusText(1, 1, 30)));  // another stream changes nothing
    for (const size_t seq : row.added) {
      census.Add(RecordLine(CensusText(0, seq, 30)));
    }
    const std::string added = ::testing::PrintToString(row.added);
    EXPECT_EQ(census.Gaps(), row.gaps) << added;
    EXPECT_EQ(census.OutOfOrder(), row.outOfOrder) << added;
  }
}

TEST(RecordCensus, EveryRecordOnceIsClean) {
  RecordCensus census({2, 2});
  for (int stream = 0; stream < 2; ++stream) {
    for (size_t seq = 0; seq < 2; ++seq) {
      census.Add(RecordLine(CensusText(stream, seq, 100)));
    }
  }
  EXPECT_EQ(census.Summary(), "missing 0, duplicated 0, torn 0");
}

// Stream 0 acknowledged records 0 and 1 and had 2 in flight; stream 1
// acknowledged 0 and had 1 in flight.
TEST(KilledWritersCensus, TellsLostFromInFlightAndFragmentsFromTornLines) {
  KilledWritersCensus census({2, 1}, {3, 2});
  const std::string cut = RecordLine(CensusText(1, 1, 40)).substr(0, 90);
  const std::string glued = RecordLine(CensusText(0, 1, 40));
  // Record 1:1 was cut by its writer's death and 0:1 glued behind it, then
  // written again on a line of its own; 1:0 is lost; 0:2 was written whole.
  const std::vector<std::string> fragments = census.Add(
      RecordLine(CensusText(0, 0, 40)) + cut + glued + glued + RecordLine(CensusText(0, 2, 40)));
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0], cut);
  EXPECT_EQ(census.Summary(), "lost 1, gaps 0, out of order 0, duplicated 0, torn 0");
  EXPECT_EQ(census.InFlightWritten(), 1u);  // 0:2; 1:1 is a fragment
  EXPECT_EQ(census.Fragments(), 1u);
}

// A record glued behind a fragment is written again by its writer, into
// the same file: an acknowledged one must stand on a line of its own
// further down. Stream 0 acknowledged 0 and 1 and had 2 in flight; stream
// 1 had 0 in flight. Each row is the content of one file.
TEST(KilledWritersCensus, AnAcknowledgedGluedRecordMustFollowOnALineOfItsOwn) {
  const std::string cut = RecordLine(CensusText(1, 0, 40)).substr(0, 90);
  const std::string acknowledged = RecordLine(CensusText(0, 1, 40));
  const std::string inFlight = RecordLine(CensusText(0, 2, 40));
  struct Row {
    const char* name;
    std::vector<std::string> files;
    size_t torn;
  };
  const Row rows[] = {
      {"repeated further down", {cut + acknowledged + acknowledged}, 0},
      {"not repeated", {cut + acknowledged}, 1},
      {"on its own line only above", {acknowledged + cut + acknowledged}, 1},
      {"on its own line only in another file", {cut + acknowledged, acknowledged}, 1},
      {"in flight, its writer died", {acknowledged + cut + inFlight}, 0},
  };
  for (const Row& row : rows) {
    KilledWritersCensus census({2, 0}, {3, 1});
    for (const std::string& file : row.files) {
      census.Add(file);
    }
    EXPECT_EQ(census.Torn(), row.torn) << row.name;
    EXPECT_EQ(census.Fragments(), 1u) << row.name;
  }
}

// Where rotations erase records: stream 0 acknowledged 0 to 2 and had 3 in
// flight. Each row adds the records given, in that order, as one file.
TEST(KilledWritersCensus, KeepsEachWritersAcknowledgedRecordsASuffixInOrder) {
  struct Row {
    std::vector<size_t> present;
    size_t lost;
    size_t gaps;
    size_t outOfOrder;
  };
  const Row rows[] = {
      {{0, 1, 2, 3}, 0, 0, 0}, {{1, 2}, 1, 0, 0}, {{3}, 3, 0, 0},   {{0, 1, 2}, 0, 0, 0},
      {{0, 2, 3}, 1, 1, 0},    {{0, 3}, 2, 2, 0}, {{2, 1}, 1, 0, 1}, {{1, 3, 2}, 1, 0, 1},
  };
  for (const Row& row : rows) {
    KilledWritersCensus census({3}, {4});
    std::string file;
    for (const size_t seq : row.present) {
      file += RecordLine(CensusText(0, seq, 30));
    }
    census.Add(file);
    const std::string present = ::testing::PrintToString(row.present);
    EXPECT_EQ(census.Lost(), row.lost) << present;
    EXPECT_EQ(census.Gaps(), row.gaps) << present;
    EXPECT_EQ(census.OutOfOrder(), row.outOfOrder) << present;
    EXPECT_EQ(census.Torn(), 0u) << present;
  }
}

TEST(KilledWritersCensus, CountsStrayFragmentsAsTornAndRepeatsAsDuplicated) {
  KilledWritersCensus census({2}, {3});
  const std::string acknowledged = RecordLine(CensusText(0, 0, 40));
  census.Add(acknowledged + acknowledged);
  // The start of an acknowledged record is no fragment of a killed write.
  const std::string glued = RecordLine(CensusText(0, 1, 40));
  census.Add(acknowledged.substr(0, 90) + glued + glued);
  EXPECT_EQ(census.Summary(), "lost 0, gaps 0, out of order 0, duplicated 1, torn 1");
  EXPECT_EQ(census.Fragments(), 1u);
}

}  // namespace
