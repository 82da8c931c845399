#include "log/ini_malformed.h"

#include <cstring>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// What the reader does with the line text (blanks at its start skipped, no
// line end in it), or an empty problem for a well-formed line.
IniMalformedLine Judge(const std::string& text) {
  if (text.empty() || text[0] == ';' || text[0] == '#') {
    return {};
  }
  if (text[0] == '[') {
    if (text.find(']') != std::string::npos) {
      return {};
    }
    return {0, "section line without ']'",
            "the keys after it, up to the next section line, are ignored"};
  }
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    return {0, "no '='", "the line is ignored"};
  }
  if (equals == 0) {
    return {0, "no name before '='", "the line is ignored"};
  }
  return {};
}

}  // namespace

std::vector<IniMalformedLine> FindMalformedLines(const std::string& content) {
  std::vector<IniMalformedLine> found;
  size_t at = content.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
  // The reader sees the content up to its first NUL byte.
  const size_t nul = content.find('\0', at);
  const size_t end = nul == std::string::npos ? content.size() : nul;
  int number = 1;
  while (at < end) {
    while (at < end && IsBlank(content[at])) {
      ++at;
    }
    size_t lineEnd = at;
    while (lineEnd < end && !IsLineEnd(content[lineEnd])) {
      ++lineEnd;
    }
    IniMalformedLine line = Judge(content.substr(at, lineEnd - at));
    if (!line.problem.empty()) {
      line.number = number;
      found.push_back(std::move(line));
    }
    at = lineEnd;
    if (at < end) {
      number += content[at] == '\n' ? 1 : 0;
      ++at;
    }
  }
  if (nul != std::string::npos) {
    found.push_back({number, "NUL byte", "the rest of the file is ignored"});
  }
  return found;
}
