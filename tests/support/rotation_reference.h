// The rotation shift as it was first written, one name at a time from
// LogFileRotateNum - 1 down to the live file: the reference that the
// logger's shift (log/log_rotation.h), by either search, is compared
// with. Its cost follows LogFileRotateNum, so call it with small counts
// only. Beside it, the logger's shift called by path, as tests and
// benchmarks call it.
#pragma once

#include "log/log_rotation.h"

namespace test_support {

// Probes every rotated name of path, one by one, with the logger's own
// probe: from keep - 1 down to 0 (the live file), or, while the chain is
// full at its top and has a gap lower down, from just below the lowest gap.
// Renames each present one a step up; a failed rename or a name whose
// presence cannot be told ends the chain. Nothing moves when keep is 0 or
// less or the live file cannot be read (a refused link at it is reported
// under syslogIdentity).
void ShiftRotatedFilesOneByOne(const char* path, int keep, const char* syslogIdentity);

// The logger's shift for path, finding the rotated files by search: its
// directory held as the file sink holds it, and the refused links
// reported under syslogIdentity.
void ShiftRotatedFilesOfPath(const char* path, int keep, const char* syslogIdentity,
                             RotatedSearch search = RotatedSearch::kCheapest);

}  // namespace test_support
