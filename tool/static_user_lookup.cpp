// Linked into log-tool only when it is built statically. A static program
// cannot safely load the C library's shared NSS modules (the systemd module
// crashes it), so its user lookups (the owner of a new log file) read the
// local user database alone. This runs before the logger starts during
// static initialisation.
#include <nss.h>

__attribute__((constructor(101))) static void LookUpUsersInLocalFilesOnly() {
  __nss_configure_lookup("passwd", "files");
}
