// Finding log.ini and deciding whether it may steer this process: the
// search of INI_FILE_SEARCH_ORDER (log/log_constants.h), the trust rule, and the
// reader that holds what was read. The keys read from it and their
// defaults belong to CCLog::LoadConfig (log/CCLog.cpp).
//
// log.ini names the file that root writes, rotates away and empties, and
// the current directory, searched first, is often one that anyone can
// write: a file that another user may have written must not be read, nor
// one in a directory where another user may rename names, who could
// bring in a file of root's written for another purpose, or take root's
// log.ini away. A directory below it that only root may change
// ("./conf") stays trusted: renaming it away brings in no replacement
// that root owns and nobody else may change.
#pragma once

// The reader, configured here for every user: narrow names and values with
// no converter library, compiled header only instead of linking the
// packaged library and its ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

// What a search of log.ini came to.
enum class SettingsLoad {
  kLoaded,  // ini holds the first candidate that may be read
  kNone,    // no candidate may be read: every one is absent or passed over
  kFailed,  // a candidate could not be told: ini holds nothing to use
};

// Loads into ini the first candidate of INI_FILE_SEARCH_ORDER that opens
// by the log file's rules (OpenLogPath of log/log_file.h: no stranger's
// link, no second name, no waiting), is a regular file, may be trusted
// (DistrustReason of log/log_path_walk.h) in a directory that nobody else
// may change (DirectoryDistrust), and loads; the later directories are not
// read. "." and "./conf" are searched from startDirectory (a directory
// descriptor, O_PATH or not, or AT_FDCWD; -1 when the start directory is
// not held, which fails the search). A candidate that is absent (ENOENT, ENOTDIR), refused
// (a link, a second name, EACCES) or passed over is a verdict, and the
// search goes on; one whose walk, open, read or load fails otherwise (no
// descriptor, no memory, an I/O error) cannot be told from a file that
// would have been read, so the search stops there with kFailed, and the
// caller keeps the settings it has. A distrusted file is reported to the
// system log once per process and file, as "log.ini passed over: PATH:
// REASON", with a reason of either function ("log.ini passed over:
// ./log.ini: in a directory writable by others"); a refused open is
// reported by OpenLogPath. Never throws.
SettingsLoad LoadSettingsFile(CSimpleIniA& ini, int startDirectory);
