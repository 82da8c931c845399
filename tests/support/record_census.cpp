#include "tests/support/record_census.h"

#include "tests/support/test_support.h"

namespace test_support {

int RecordCensus::Count(const std::string& text) const {
  const auto found = counts.find(text);
  return found == counts.end() ? 0 : found->second;
}

RecordCensus TakeRecordCensus(const std::vector<std::string>& paths) {
  return TakeRecordCensus(paths, [](const std::string& text, std::string* key) {
    *key = text;
    return true;
  });
}

RecordCensus TakeRecordCensus(
    const std::vector<std::string>& paths,
    const std::function<bool(const std::string& text, std::string* key)>& keyOf) {
  RecordCensus census;
  for (const std::string& path : paths) {
    for (const std::string& text : RecordTexts(ReadFile(path))) {
      const bool whole = text.rfind("<torn: ", 0) != 0 && text != "<no final newline>";
      std::string key;
      if (!whole || !keyOf(text, &key)) {
        ++census.torn;
      } else {
        ++census.counts[key];
      }
    }
  }
  return census;
}

}  // namespace test_support
