// The lines of a log.ini that the reader (SimpleIni, configured in
// log/settings_file.h) does not take as written, found by the reader's own
// rules, so that a typo that silently switches logging off can be named.
// The search that reads the file and reports what this finds is
// log/settings_file.h.
#pragma once

#include <string>
#include <vector>

// One line that the reader ignores, and what it then does.
struct IniMalformedLine {
  int number = 0;       // counted from 1 at each '\n'
  std::string problem;  // what is wrong with the line
  std::string effect;   // what the reader does with it and after it
};

// The malformed lines of content, in order. The reader splits lines at
// '\n' and '\r', skips blanks at their start, and ignores:
//   "[QVCOMMONLOGGING"  => "section line without ']'": the keys after it,
//                          up to the next section line, are read into a
//                          section of their own, so none is in force
//   "LogEnable 1"       => "no '='": that line alone
//   "=1", "  = 1"       => "no name before '='": that line alone
//   "A=x<NUL>y"         => "NUL byte": the reader stops there; the rest of
//                          the file, the rest of that line included, is
//                          ignored (nothing after the NUL is reported)
// Comments (';' or '#' first), blank lines, "name=value" and section lines
// with their ']' (anything after it ignored) are well formed. A UTF-8
// byte-order mark at the start is skipped, as the reader skips it.
std::vector<IniMalformedLine> FindMalformedLines(const std::string& content);
