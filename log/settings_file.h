// Finding log.ini and deciding whether it may steer this process: the
// search of INI_FILE_SEARCH_ORDER (log/log_constants.h), the trust rule, and the
// reader that holds what was read. The keys read from it and their
// defaults belong to CCLog::LoadConfig (log/CCLog.cpp).
//
// log.ini names the file that root writes, rotates away and empties, and
// the current directory, searched first, is often one that anyone can
// write: a file that another user may have written must not be read.
#pragma once

#include <sys/stat.h>

#include <string>

// The reader, configured here for every user: narrow names and values with
// no converter library, compiled header only instead of linking the
// packaged library and its ICU.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

// Why the settings file open as fd, whose fstat is info, may not steer this
// process, or "" when it may. Trusted: a file owned by root or the
// effective user that nobody else may write: not others, not its group
// unless that is root's or the effective group, and no user or group of
// its access ACL but those. Reasons: "owned by uid N", "writable by
// others", "writable by group N", "writable by uid N through its ACL",
// "writable by group N through its ACL", "access ACL unreadable: error
// N". The ACL is read only when the mode's group bits grant write, since
// without that no ACL entry can (one fgetxattr then).
std::string DistrustReason(int fd, const struct stat& info);

// Loads into ini the first candidate of INI_FILE_SEARCH_ORDER that opens
// by the log file's rules (OpenLogPath of log/log_file.h: no stranger's
// link, no second name, no waiting), is a regular file, may be trusted
// (DistrustReason) and loads; the later directories are not read. "."
// and "./conf" are searched from startDirectory (a directory descriptor,
// O_PATH or not, or AT_FDCWD), the absolute ones from "/". When none
// loads, ini stays empty. A distrusted file is reported to the system
// log once per process and file, as "log.ini passed over: PATH: REASON";
// a refused open is reported by OpenLogPath. Throws only what allocation
// throws.
void LoadSettingsFile(CSimpleIniA& ini, int startDirectory);
