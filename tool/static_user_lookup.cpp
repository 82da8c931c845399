// Linked into log-tool only when it is built fully statically. A static
// program cannot safely load the C library's shared NSS modules (the systemd
// module crashes it), so its user lookups (the owner of a new log file) read
// the local user database alone. The link wraps getpwnam_r with this
// function (-Wl,--wrap=getpwnam_r), so that the lookup sources are set, and
// nsswitch.conf read, only by a run that looks a user up; most runs find
// their log file in place and never do.
#include <nss.h>
#include <pwd.h>

#include <cstddef>

extern "C" int __real_getpwnam_r(const char* name, passwd* entry, char* buffer, size_t size,
                                  passwd** result);

extern "C" int __wrap_getpwnam_r(const char* name, passwd* entry, char* buffer, size_t size,
                                 passwd** result) {
  // Once per process; the initialisation of a local static is thread-safe.
  static const bool configured = (__nss_configure_lookup("passwd", "files"), true);
  static_cast<void>(configured);
  return __real_getpwnam_r(name, entry, buffer, size, result);
}
