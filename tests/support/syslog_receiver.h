// A private system-log receiver for tests: a datagram socket where the C
// library sends syslog messages. Other test helpers are
// listed in tests/support/test_support.h.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

// One datagram as the C library formats it:
// "<priority>Mmm dd hh:mm:ss tag: text".
struct SyslogMessage {
  int priority = -1;
  std::string tag;   // e.g. "QuorvaneLumet[4211]"
  pid_t pid = -1;    // the number in the tag's brackets
  std::string text;  // everything after "tag: "
  std::string raw;
};

class SyslogReceiver {
public:
  // Starts receiving at /dev/log in the process's own /dev
  // (EnterPrivateDev, tests/support/private_dev.h): binds its socket there,
  // in place of any this process left, and removes it on destruction. The
  // machine's /dev/log is never touched, and no other program can take or
  // remove the socket. Children started afterwards send to it. Returns null
  // and sets whyNot when no private /dev can be had (not root, for one).
  static std::unique_ptr<SyslogReceiver> Start(std::string* whyNot);
  ~SyslogReceiver();
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  // The datagrams from process pid (any process for pid 0) received until
  // none arrives for timeoutMs milliseconds, or until expected of them
  // have arrived. The messages of other processes (the test's own, or
  // other children it started) are dropped. A message is queued before the sender's syslog
  // call returns, so a timeout of 0 suffices once the sender has exited.
  std::vector<SyslogMessage> Drain(pid_t pid, int timeoutMs = 200,
                                   size_t expected = static_cast<size_t>(-1));

  // The texts alone of what Drain returns.
  std::vector<std::string> DrainTexts(pid_t pid, int timeoutMs = 200);

  // Only Start makes receivers; the key keeps others from doing so.
  struct Key {
    explicit Key() = default;
  };
  explicit SyslogReceiver(Key) {}

private:

  int m_fd = -1;
  ino_t m_inode = 0;  // of the socket bound at /dev/log, removed only while it is there
};

// Splits a raw datagram into its parts; priority -1 when it has no header.
SyslogMessage ParseSyslogMessage(const std::string& raw);

}  // namespace test_support
