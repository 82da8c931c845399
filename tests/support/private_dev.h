// A /dev of the process's own, where /dev/log belongs to the test alone.
// The receiver that listens there is tests/support/syslog_receiver.h; the
// mount namespace it lives in is EnterPrivateMountNamespace in
// tests/support/scoped_mount.h.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

// Moves this process into a private mount namespace and mounts over /dev a
// tmpfs that carries every entry of the machine's /dev but log: device
// nodes and directories bound in, symbolic links copied. /dev/log is then
// a name on that tmpfs, which no other program can see, take or remove, and
// which the C library's syslog finds by its path as usual. A socket merely
// mounted over the machine's /dev/log would not do: another program that
// removes /dev/log in its own namespace detaches that mount in ours.
// Done once; later calls report the first outcome. Children started
// afterwards share the arrangement. False with whyNot set when it cannot
// be made (not root, or mounts forbidden). A process that is not root
// succeeds only where root made the private /dev for its user
// (EnterPrivateDevFor) and handed it on.
bool EnterPrivateDev(std::string* whyNot);
// As EnterPrivateDev, with the new /dev's root directory owned by owner
// (user and group), so that a child that gives up root for that user may
// bind /dev/log in it and finds its /dev private already.
bool EnterPrivateDevFor(uid_t owner, std::string* whyNot);

}  // namespace test_support
