#include "tests/support/record_census.h"

#include "tests/support/test_support.h"

namespace test_support {

int RecordCensus::Count(const std::string& text) const {
  const auto found = counts.find(text);
  return found == counts.end() ? 0 : found->second;
}

RecordCensus TakeRecordCensus(const std::vector<std::string>& paths) {
  RecordCensus census;
  for (const std::string& path : paths) {
    for (const std::string& text : RecordTexts(ReadFile(path))) {
      if (text.rfind("<torn: ", 0) == 0 || text == "<no final newline>") {
        ++census.torn;
      } else {
        ++census.counts[text];
      }
    }
  }
  return census;
}

}  // namespace test_support
