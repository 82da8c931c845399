// The "every record exactly once, no torn line" check of the stress tests
// and the soak: writers log self-describing texts, the census reads back
// what the sinks hold and counts what is missing, doubled, torn or out of
// order. Where rotations erase records by design (one that keeps no files
// empties the log, one that keeps a few pushes the oldest out), "none lost"
// means that each writer's records present are a suffix of what it wrote
// (Gaps). Record lines are parsed by tests/support/record_line.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// A record text that names itself: "<stream>:<seq>:<length>:" and then the
// letter 'a' + seq % 26 up to length characters (the prefix alone when it
// is longer already).
//   CensusText(2, 5, 12) => "2:5:12:fffff"
std::string CensusText(int stream, size_t seq, size_t length);

// Whether fragment is the start of the record line of a census record
// that was not acknowledged (numbered at or above acknowledged[stream]): a
// record whose writer died while writing it. A fragment too short to name
// its record must at least have the shape of a record line's start.
bool IsStartOfUnacknowledged(const std::string& fragment,
                             const std::vector<size_t>& acknowledged);

class RecordCensus {
public:
  // Expects recordsPerStream[s] records from stream s, numbered from 0.
  explicit RecordCensus(const std::vector<size_t>& recordsPerStream);

  // Counts the record lines of content, a log file or a standard-output
  // capture; the files of a rotated set go in oldest first, so that each
  // stream's records come in the order they were written. A line counts as
  // torn unless it is one whole record line (ParseRecordLine) whose text is
  // exactly the CensusText of an expected record; content that does not end
  // in a newline counts one more torn.
  void Add(const std::string& content);
  // Add for a file that writers killed in the middle of a write may have
  // left fragments in: a line that is the start of a record line with a
  // whole record line glued behind it, or an unterminated end, is no torn
  // line but a fragment, and its start goes to fragments. The glued record
  // is not counted: it is no line of its own. Its writer, finding it glued,
  // writes it again into the same file, so it must stand on a line of its
  // own further down; where it does not, its line goes to unrepeated.
  void Add(const std::string& content, std::vector<std::string>& fragments,
           std::vector<std::string>& unrepeated);

  // Expected records not seen at all.
  size_t Missing() const;
  // Expected records seen more than once.
  size_t Duplicated() const;
  size_t Torn() const { return m_torn; }
  // Expected records not seen though an earlier record of their stream
  // was: 0 when each stream's records present are a suffix of its records.
  //   stream seen as {-, 1, -, 3, 4} => 1 (record 2); {-, -, 2, 3} => 0
  size_t Gaps() const;
  // Records met after a higher-numbered record of their stream.
  size_t OutOfOrder() const { return m_outOfOrder; }
  // "missing 0, duplicated 0, torn 0", for a failure message or a report.
  std::string Summary() const;

private:
  // Counts one line; false when it is no whole census record line.
  bool Count(const std::string& line);

  // Per stream, how often each record was seen, stopping at 2.
  std::vector<std::vector<uint8_t>> m_seen;
  // Per stream, one past the highest record number met so far.
  std::vector<size_t> m_next;
  size_t m_torn = 0;
  size_t m_outOfOrder = 0;
};

// The census of a file set whose writers were killed at random instants
// (SIGKILL): each stream s acknowledged its records 0 to acknowledged[s]-1
// after their writes returned, and the records from there up to
// written[s]-1 may have been in flight when its writer died. A killed
// write may leave the start of its record, a fragment, with the next
// record glued behind it (RecordCensus::Add with fragments).
class KilledWritersCensus {
public:
  // written[s] >= acknowledged[s] for every stream.
  KilledWritersCensus(const std::vector<size_t>& acknowledged,
                      const std::vector<size_t>& written);

  // Counts the lines of one file of the set; returns the fragments in it.
  // The files go in oldest first, as for RecordCensus::Add.
  std::vector<std::string> Add(const std::string& content);

  // Acknowledged records not found as a whole line of their own: lost
  // where no rotation erases records, erased (or lost) where one does.
  size_t Lost() const { return m_acknowledged.Missing(); }
  // Where rotations erase records, what is left of each writer's
  // acknowledged records must be a suffix of them, and everything present
  // in the order written (RecordCensus::Gaps, OutOfOrder). A record in
  // flight may be missing behind them: its writer may have died first.
  //   acknowledged 0-2, 3 in flight, present {1, 2} => gaps 0
  //   present {0, 2, 3} => gaps 1 (record 1); {0, 1, 2} => gaps 0
  size_t Gaps() const { return m_acknowledged.Gaps(); }
  size_t OutOfOrder() const { return m_written.OutOfOrder(); }
  // Records, acknowledged or in flight, found more than once.
  size_t Duplicated() const { return m_written.Duplicated(); }
  // Lines that are neither a whole record nor a fragment; fragments that
  // are no start of a record in flight (IsStartOfUnacknowledged); and
  // acknowledged records glued behind a fragment that do not stand on a
  // line of their own further down the same file.
  size_t Torn() const { return m_written.Torn() + m_strayFragments + m_unrepeatedGlued; }
  size_t Fragments() const { return m_fragments; }
  // Records in flight that stand whole in the file set all the same.
  size_t InFlightWritten() const;
  // "lost 0, gaps 0, out of order 0, duplicated 0, torn 0", for a failure
  // message or a report.
  std::string Summary() const;

private:
  std::vector<size_t> m_acknowledgedCounts;
  size_t m_inFlight = 0;
  RecordCensus m_acknowledged;  // expects the acknowledged records alone
  RecordCensus m_written;       // expects those in flight as well
  size_t m_fragments = 0;
  size_t m_strayFragments = 0;
  size_t m_unrepeatedGlued = 0;
};

}  // namespace test_support
