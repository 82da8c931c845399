// The directory that relative names start from (".", "./conf" of the
// log.ini search, a relative LogFilePath): the working directory when the
// logging service was built, held for the service's whole life, so that a
// program that changes its working directory later (a daemon moving to
// "/") keeps its log.ini and its files, and nothing is made in the new
// working directory. CCLog (log/CCLog.h) holds one and hands it to both the
// log.ini search (log/settings_file.h) and the file sink (log/file_sink.h).
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/file_descriptor.h"

class StartDirectory {
public:
  // Holds the working directory. When no descriptor is free then, its
  // identity (device and inode, taken without a descriptor) and its name
  // are kept instead, and Get holds it later.
  StartDirectory();

  // The start directory's descriptor (O_PATH). When it could not be held
  // when built, holds it now: through "." while the working directory is
  // still that directory, else through the name it had then, only when
  // that name still leads to it. Otherwise returns -1 with errno set
  // (EMFILE: no descriptor yet; ENOENT: the directory cannot be found
  // again): relative names are then not resolved at all, never from a
  // later working directory, and the caller tries again later.
  int Get();

private:
  bool HoldIfStart(const char* name);

  Descriptor m_held;
  struct stat m_identity {};
  bool m_known = false;  // m_identity was taken
  std::string m_name;    // the working directory's name when built, if known
};
