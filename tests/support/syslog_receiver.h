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
  // Starts receiving at /dev/log. When nothing is there, binds the socket
  // there itself and removes it again on destruction; when a socket of
  // someone else's is there, moves this process into a private mount
  // namespace and mounts its own socket over it, leaving the real one alone.
  // Children started afterwards inherit the arrangement. Returns null and
  // sets whyNot when neither can be done (not root, for one).
  static std::unique_ptr<SyslogReceiver> Start(std::string* whyNot);
  ~SyslogReceiver();
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  // The datagrams from process pid received until none arrives for
  // timeoutMs milliseconds, or until expected of them have arrived. Other
  // processes' messages are dropped: tests running beside this one may log
  // while the receiver is bound.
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
  bool m_createdDevLog = false;  // we bound /dev/log and must remove it
  bool m_mountedOver = false;    // we mounted over /dev/log in our namespace
  std::string m_privateDir;      // holds the socket that is mounted over
};

// Splits a raw datagram into its parts; priority -1 when it has no header.
SyslogMessage ParseSyslogMessage(const std::string& raw);

}  // namespace test_support
