#include "log/start_directory.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "log/log_path_walk.h"

StartDirectory::StartDirectory()
    : m_held(OpenAtRetryingInterrupts(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (m_held.IsOpen()) {
    return;
  }
  // No descriptor free (a process started with every one taken): what
  // tells this directory later needs none.
  m_known = stat(".", &m_identity) == 0;
  char name[PATH_MAX];
  if (m_known && getcwd(name, sizeof name) != nullptr) {
    try {
      m_name = name;
    } catch (const std::bad_alloc&) {  // "." alone may still find it
    }
  }
}

int StartDirectory::Get() {
  if (m_held.IsOpen()) {
    return m_held.Get();
  }
  if (!m_known) {
    errno = ENOENT;
    return -1;
  }
  if (HoldIfStart(".") || (!m_name.empty() && HoldIfStart(m_name.c_str()))) {
    return m_held.Get();
  }
  return -1;
}

// Holds the directory at name when it is the start directory.
bool StartDirectory::HoldIfStart(const char* name) {
  Descriptor held(OpenAtRetryingInterrupts(AT_FDCWD, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (!held.IsOpen() || fstat(held.Get(), &info) != 0) {
    return false;
  }
  if (!SameFile(info, m_identity)) {
    errno = ENOENT;
    return false;
  }
  m_held = std::move(held);
  return true;
}
