// Finding log.ini and deciding whether it may steer this process: the
// search of INI_FILE_SEARCH_ORDER (log/log_constants.h), the trust rule, and the
// reader that holds what was read. The keys read from it and their
// defaults belong to CCLog::LoadConfig (log/CCLog.cpp).
//
// log.ini names the file that root writes, rotates away and empties, and
// the current directory, searched first, is often one that anyone can
// write: a file that another user may have written must not be read, nor
// one below any directory where another user may rename names, who could
// bring in a file of root's written for another purpose, or take root's
// log.ini away. That holds one level up as well: in a shared working
// directory, "./conf" is anyone's, since a conf.bak of root's renamed to
// conf brings root's other settings in.
#pragma once

// The reader, configured here for every user: narrow names and values with
// no converter library, compiled header only instead of linking the
// packaged library and its ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "log/settings_search.h"

// Loads into ini the first candidate of INI_FILE_SEARCH_ORDER that opens
// by the log file's rules (OpenLogName of log/log_file.h: no stranger's
// link, no second name, no waiting), is a regular file, may be trusted
// (DistrustReason of log/log_path_walk.h) on a path whose every directory
// nobody else may change (PathDistrust, with no owner trusted but root and
// the effective user), and loads; the later directories are not read. "."
// and "./conf" are searched from startDirectory (a directory descriptor,
// O_PATH or not, or AT_FDCWD; -1 when the start directory is not held,
// which fails the search), the absolute ones from "/". A candidate that is
// absent (ENOENT, ENOTDIR), refused (a link, a second name, EACCES) or
// passed over is a verdict, and the search goes on; one whose walk, open,
// read or load fails otherwise (no descriptor, no memory, an I/O error)
// cannot be told from a file that would have been read, so the search
// stops there with the outcome kFailed, and the caller keeps the settings
// it has. When none loads, ini stays empty. Returns the outcome, every
// candidate's verdict and the malformed lines of the one used
// (FindMalformedLines of log/ini_malformed.h).
// A distrusted file is reported to the system log once per process and
// file, as "log.ini passed over: PATH: REASON", with a reason of either
// function ("log.ini passed over: ./log.ini: owned by uid 1000", "log.ini
// passed over: ./conf/log.ini: /srv/shared: writable by others"); a
// refused open is reported by OpenLogName. A candidate that is not there
// is passed over without a report, wherever it would have been. A file
// used with malformed lines is reported once per process and version of
// the file (device, inode, size, modification time), by its first such
// line: "log.ini malformed: PATH: line N: PROBLEM: EFFECT", followed by
// "; 1 more malformed line" or "; M more malformed lines" when there are
// more. Both reports go through SendReport (log/system_log.h). Never
// throws: running out of memory is the outcome kFailed.
SettingsSearch LoadSettingsFile(CSimpleIniA& ini, int startDirectory);
