// The support library shared by tests, fuzz targets and benchmarks, with no
// GoogleTest in it; this header includes every part of it:
//   record_line.h     ParseRecordLine, SplitLines, RecordTexts
//   record_census.h   every record exactly once, no torn line
//   temp_dir.h        TempDir, WriteLogIni, WriteIni
//   files.h           WriteFile, ReadFile, FileExists, ListDir, ModeOf, SizeOf,
//                     CrowdDirectory
//   scoped_state.h    ScopedChdir, ScopedUmask
//   scoped_environment.h  environment variables and the locale
//   child_process.h   StartChild, WaitChild, RunInChild, RunProcess, RunLogTool
//   guarded_buffer.h  a destination followed by guard elements
//   stdout_capture.h  StdoutCapture
//   syslog_receiver.h a private system-log receiver and its drain
//   hostile_scene.h   root's directories and files under another user's attack
//   levels.h          level codes by name (includes log/CCLog.h, so not included here)
//   scoped_mount.h    a small tmpfs, a file that cannot be renamed, a writable
//                     layer over /etc
//   private_dev.h     a /dev of the process's own, where /dev/log is the test's
//   watched_thread.h  a thread whose wait in a blocking call the test can see
//   reference_run.h   seeded, time-bounded comparisons with a reference
//   iconv_reference.h glibc's iconv as the reference for text conversions
//   utf8_stress.h     UTF-8 decoder stress cases and random text
// Setup failures throw std::runtime_error: GoogleTest reports it as a failed
// test, libFuzzer as a crash. The GoogleTest layer, with the logger fixture,
// is tests/support/logger_test.h.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/hostile_scene.h"
#include "tests/support/iconv_reference.h"
#include "tests/support/private_dev.h"
#include "tests/support/record_census.h"
#include "tests/support/record_line.h"
#include "tests/support/reference_run.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/scoped_state.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/syslog_receiver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watched_thread.h"
#include "tests/support/utf8_stress.h"
