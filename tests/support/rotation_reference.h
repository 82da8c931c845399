// The rotation shift as it was first written, one name at a time from
// LogFileRotateNum - 1 down to the live file: the reference that the
// logger's one-scan shift (log/log_rotation.h) is compared with. Its cost
// follows LogFileRotateNum, so call it with small counts only. Beside it,
// the one-scan shift called by path, as tests and benchmarks call it.
#pragma once

namespace test_support {

// Probes every rotated name of path, one by one, with the logger's own
// probe: from keep - 1 down to 0 (the live file), or, while the chain is
// full at its top and has a gap lower down, from just below the lowest gap.
// Renames each present one a step up; a failed rename or a name whose
// presence cannot be told ends the chain. Nothing moves when keep is 0 or
// less or the live file cannot be read (a refused link at it is reported
// under syslogIdentity).
void ShiftRotatedFilesOneByOne(const char* path, int keep, const char* syslogIdentity);

// The logger's one-scan shift for path: its directory held as the file
// sink holds it, and the refused links reported under syslogIdentity.
void ShiftRotatedFilesOfPath(const char* path, int keep, const char* syslogIdentity);

}  // namespace test_support
