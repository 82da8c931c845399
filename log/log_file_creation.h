// Safe creation of a missing log file, shared by start-up and rotation.
// Opening for appending is log/CCLog.cpp's job.
#pragma once

// Creates the file at path only when nothing is there, not even a dangling
// symbolic link (exclusive create), so that a link planted in a shared
// directory cannot hand our ownership and mode to a file of its choosing.
// The new file gets the owner WEBSERV_USERNAME when that user exists and
// exactly mode 0622 whatever the umask, both set on the open descriptor.
// Returns true when this call created the file. Errors of the owner and
// mode changes are ignored; nothing is reported.
bool CreateLogFileIfMissing(const char* path);
