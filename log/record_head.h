// The head of a log-file line: everything before the message, as
//   "%s [%05d] [%5s] [%-25s(%3d)]\t"
// formats it, made by hand because printf's machinery costs more than the
// rest of a short record. The record's log-file line (log/record_line.h)
// puts it in front of the message.
#pragma once

#include <cstddef>

// Writes the head for the timestamp text, process id, level name, base
// name of the source file and line number into out, unterminated, when it
// fits in capacity bytes. Returns the head's length; a result above
// capacity means nothing was written and a buffer that large is needed.
//   ("2024/03/05 14:07:09 +0100", 4211, "WARN", "main.cpp", 42)
//     => "2024/03/05 14:07:09 +0100 [04211] [ WARN] [main.cpp" + 17 blanks + "( 42)]\t"
size_t FormatRecordHead(char* out, size_t capacity, const char* timestamp, int pid,
                        const char* levelName, const char* baseName, int lineNo);
