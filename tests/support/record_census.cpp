#include "tests/support/record_census.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <optional>

#include "tests/support/record_line.h"

namespace test_support {

std::string CensusText(int stream, size_t seq, size_t length) {
  std::string text = std::to_string(stream) + ":" + std::to_string(seq) + ":" +
                     std::to_string(length) + ":";
  if (text.size() < length) {
    text.resize(length, static_cast<char>('a' + seq % 26));
  }
  return text;
}

RecordCensus::RecordCensus(const std::vector<size_t>& recordsPerStream) {
  // Sized and zeroed here, so that counting later allocates nothing and a
  // soak's memory figures show the logger alone.
  for (const size_t records : recordsPerStream) {
    m_seen.emplace_back(records, uint8_t{0});
  }
  m_next.assign(recordsPerStream.size(), 0);
}

namespace {

// The stream and number that line names, when it is one whole record line
// whose text is exactly a CensusText.
struct CensusName {
  int stream = -1;
  size_t seq = 0;
};
std::optional<CensusName> CensusNameOf(const std::string& line) {
  const auto record = ParseRecordLine(line);
  CensusName name;
  size_t length = 0;
  if (!record ||
      std::sscanf(record->text.c_str(), "%d:%zu:%zu:", &name.stream, &name.seq, &length) != 3 ||
      name.stream < 0 || record->text != CensusText(name.stream, name.seq, length)) {
    return std::nullopt;
  }
  return name;
}

}  // namespace

bool RecordCensus::Count(const std::string& line) {
  const auto name = CensusNameOf(line);
  if (!name || static_cast<size_t>(name->stream) >= m_seen.size() ||
      name->seq >= m_seen[static_cast<size_t>(name->stream)].size()) {
    return false;
  }
  uint8_t& seen = m_seen[static_cast<size_t>(name->stream)][name->seq];
  seen = seen < 2 ? seen + 1 : 2;
  size_t& next = m_next[static_cast<size_t>(name->stream)];
  m_outOfOrder += name->seq + 1 < next ? 1 : 0;
  next = std::max(next, name->seq + 1);
  return true;
}

void RecordCensus::Add(const std::string& content) {
  for (const std::string& line : SplitLines(content)) {
    m_torn += Count(line) ? 0 : 1;
  }
  if (!content.empty() && content.back() != '\n') {
    ++m_torn;
  }
}

namespace {

// Where the whole record line glued behind a fragment starts in line, or
// npos: the first place after the start where a record line parses.
size_t GluedRecordStart(const std::string& line) {
  for (size_t at = line.find('/', 1); at != std::string::npos; at = line.find('/', at + 1)) {
    if (at >= 4 && at - 4 > 0 && ParseRecordLine(line.substr(at - 4))) {
      return at - 4;
    }
  }
  return std::string::npos;
}

// Whether text is a start of "d...d/dd/dd dd:dd:dd +dddd [": a record
// line's time stamp.
bool HasTimeStampShape(const std::string& text) {
  const std::string shape = "0000/00/00 00:00:00 +0000 [";
  for (size_t i = 0; i < text.size() && i < shape.size(); ++i) {
    const bool fits = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                      : text[i] == shape[i] || (i == 20 && text[i] == '-');
    if (!fits) {
      return false;
    }
  }
  return true;
}

}  // namespace

void RecordCensus::Add(const std::string& content, std::vector<std::string>& fragments,
                       std::vector<std::string>& unrepeated) {
  const std::vector<std::string> lines = SplitLines(content);
  const bool unterminated = !content.empty() && content.back() != '\n';
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (unterminated && i + 1 == lines.size()) {
      fragments.push_back(line);
      continue;
    }
    if (Count(line)) {
      continue;
    }
    const size_t glued = GluedRecordStart(line);
    if (glued == std::string::npos) {
      ++m_torn;
      continue;
    }
    fragments.push_back(line.substr(0, glued));
    const std::string gluedLine = line.substr(glued);
    if (std::find(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end(), gluedLine) ==
        lines.end()) {
      unrepeated.push_back(gluedLine);
    }
  }
}

bool IsStartOfUnacknowledged(const std::string& fragment,
                             const std::vector<size_t>& acknowledged) {
  const auto record = ParseRecordLine(fragment);
  if (!record) {
    return fragment.find('\t') == std::string::npos && HasTimeStampShape(fragment);
  }
  int stream = -1;
  size_t seq = 0;
  size_t length = 0;
  if (std::sscanf(record->text.c_str(), "%d:%zu:%zu:", &stream, &seq, &length) != 3) {
    return record->text.find_first_not_of("0123456789:") == std::string::npos;
  }
  return stream >= 0 && static_cast<size_t>(stream) < acknowledged.size() &&
         seq >= acknowledged[static_cast<size_t>(stream)] &&
         CensusText(stream, seq, length).compare(0, record->text.size(), record->text) == 0 &&
         record->text.size() <= length;
}

size_t RecordCensus::Missing() const {
  size_t missing = 0;
  for (const auto& stream : m_seen) {
    for (const uint8_t seen : stream) {
      missing += seen == 0 ? 1 : 0;
    }
  }
  return missing;
}

size_t RecordCensus::Gaps() const {
  size_t gaps = 0;
  for (const auto& stream : m_seen) {
    const auto first =
        std::find_if(stream.begin(), stream.end(), [](uint8_t seen) { return seen > 0; });
    gaps += static_cast<size_t>(std::count(first, stream.end(), uint8_t{0}));
  }
  return gaps;
}

size_t RecordCensus::Duplicated() const {
  size_t duplicated = 0;
  for (const auto& stream : m_seen) {
    for (const uint8_t seen : stream) {
      duplicated += seen > 1 ? 1 : 0;
    }
  }
  return duplicated;
}

std::string RecordCensus::Summary() const {
  return "missing " + std::to_string(Missing()) + ", duplicated " + std::to_string(Duplicated()) +
         ", torn " + std::to_string(Torn());
}

namespace {

size_t Sum(const std::vector<size_t>& counts) {
  size_t sum = 0;
  for (const size_t count : counts) {
    sum += count;
  }
  return sum;
}

}  // namespace

KilledWritersCensus::KilledWritersCensus(const std::vector<size_t>& acknowledged,
                                         const std::vector<size_t>& written)
    : m_acknowledgedCounts(acknowledged),
      m_inFlight(Sum(written) - Sum(acknowledged)),
      m_acknowledged(acknowledged),
      m_written(written) {}

std::vector<std::string> KilledWritersCensus::Add(const std::string& content) {
  // The acknowledged-only census finds the records in flight, and the
  // fragments, torn: only its missing records count.
  std::vector<std::string> ignored;
  m_acknowledged.Add(content, ignored, ignored);
  std::vector<std::string> fragments;
  std::vector<std::string> unrepeated;
  m_written.Add(content, fragments, unrepeated);
  for (const std::string& fragment : fragments) {
    m_strayFragments += IsStartOfUnacknowledged(fragment, m_acknowledgedCounts) ? 0 : 1;
  }
  // A glued record whose writer died before writing it again was in flight.
  for (const std::string& line : unrepeated) {
    const auto name = CensusNameOf(line);
    const bool inFlight = name && static_cast<size_t>(name->stream) < m_acknowledgedCounts.size() &&
                          name->seq >= m_acknowledgedCounts[static_cast<size_t>(name->stream)];
    m_unrepeatedGlued += inFlight ? 0 : 1;
  }
  m_fragments += fragments.size();
  return fragments;
}

size_t KilledWritersCensus::InFlightWritten() const {
  // Every record the second census misses beyond the lost ones was in flight.
  return m_inFlight - (m_written.Missing() - Lost());
}

std::string KilledWritersCensus::Summary() const {
  return "lost " + std::to_string(Lost()) + ", gaps " + std::to_string(Gaps()) +
         ", out of order " + std::to_string(OutOfOrder()) + ", duplicated " +
         std::to_string(Duplicated()) + ", torn " + std::to_string(Torn());
}

}  // namespace test_support
