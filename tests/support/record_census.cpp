#include "tests/support/record_census.h"

#include <cstdio>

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
}

void RecordCensus::Add(const std::string& content) {
  for (const std::string& line : SplitLines(content)) {
    const auto record = ParseRecordLine(line);
    int stream = -1;
    size_t seq = 0;
    size_t length = 0;
    if (!record ||
        std::sscanf(record->text.c_str(), "%d:%zu:%zu:", &stream, &seq, &length) != 3 ||
        stream < 0 || static_cast<size_t>(stream) >= m_seen.size() ||
        seq >= m_seen[static_cast<size_t>(stream)].size() ||
        record->text != CensusText(stream, seq, length)) {
      ++m_torn;
      continue;
    }
    uint8_t& seen = m_seen[static_cast<size_t>(stream)][seq];
    seen = seen < 2 ? seen + 1 : 2;
  }
  if (!content.empty() && content.back() != '\n') {
    ++m_torn;
  }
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

}  // namespace test_support
