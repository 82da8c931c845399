#include "tests/faults/kill_record.h"

namespace faults {

std::string KillRecordText(const std::string& name, unsigned draw) {
  const size_t length = draw % 4 == 0 ? kLongestText : 20 + draw % 3000;
  std::string text = name + "/" + std::to_string(length) + " ";
  const char filler = static_cast<char>('a' + draw % 26);
  text.resize(length < text.size() ? text.size() : length, filler);
  return text;
}

bool KillRecordName(const std::string& text, std::string* name) {
  const size_t slash = text.find('/');
  const size_t space = text.find(' ');
  if (slash == std::string::npos || space == std::string::npos || slash > space) {
    return false;
  }
  const std::string length = text.substr(slash + 1, space - slash - 1);
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(length) != text.size() ||
      text.find_first_not_of(text.back(), space + 1) != std::string::npos) {
    return false;
  }
  *name = text.substr(0, slash);
  return true;
}

}  // namespace faults
