#include "tests/support/syslog_receiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tests/support/private_dev.h"

namespace test_support {

namespace {

constexpr const char* kDevLog = "/dev/log";

int BindDatagramSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  chmod(path.c_str(), 0666);
  return fd;
}

}  // namespace

std::unique_ptr<SyslogReceiver> SyslogReceiver::Start(std::string* whyNot) {
  if (!EnterPrivateDev(whyNot)) {
    return nullptr;
  }
  auto receiver = std::make_unique<SyslogReceiver>(Key());
  // Only this process makes names in its /dev: what is at /dev/log was left
  // by an earlier receiver or a test's stale socket.
  unlink(kDevLog);
  struct stat bound;
  receiver->m_fd = BindDatagramSocket(kDevLog);
  if (receiver->m_fd < 0 || stat(kDevLog, &bound) != 0) {
    *whyNot = std::string("cannot bind /dev/log in the private /dev: ") + std::strerror(errno);
    return nullptr;
  }
  receiver->m_inode = bound.st_ino;
  return receiver;
}

SyslogReceiver::~SyslogReceiver() {
  if (m_fd >= 0) {
    close(m_fd);
  }
  struct stat present;
  if (m_inode != 0 && stat(kDevLog, &present) == 0 && present.st_ino == m_inode) {
    unlink(kDevLog);
  }
}

std::vector<SyslogMessage> SyslogReceiver::Drain(pid_t pid, int timeoutMs, size_t expected) {
  std::vector<SyslogMessage> messages;
  pollfd ready{m_fd, POLLIN, 0};
  while (messages.size() < expected && poll(&ready, 1, timeoutMs) > 0) {
    char datagram[65536];
    const ssize_t size = recv(m_fd, datagram, sizeof datagram, 0);
    if (size < 0) {
      break;
    }
    SyslogMessage message = ParseSyslogMessage(std::string(datagram, static_cast<size_t>(size)));
    if (pid == 0 || message.pid == pid) {
      messages.push_back(std::move(message));
    }
  }
  return messages;
}

std::vector<std::string> SyslogReceiver::DrainTexts(pid_t pid, int timeoutMs) {
  std::vector<std::string> texts;
  for (SyslogMessage& message : Drain(pid, timeoutMs)) {
    texts.push_back(std::move(message.text));
  }
  return texts;
}

SyslogMessage ParseSyslogMessage(const std::string& raw) {
  SyslogMessage message;
  message.raw = raw;
  const size_t close = raw.find('>');
  if (raw.empty() || raw[0] != '<' || close == std::string::npos) {
    return message;
  }
  message.priority = std::atoi(raw.c_str() + 1);
  // "Mmm dd hh:mm:ss " is 16 characters after the header.
  const size_t tagStart = close + 1 + 16;
  const size_t tagEnd = raw.find(": ", tagStart);
  if (tagStart > raw.size() || tagEnd == std::string::npos) {
    return message;
  }
  message.tag = raw.substr(tagStart, tagEnd - tagStart);
  message.text = raw.substr(tagEnd + 2);
  const size_t bracket = message.tag.find('[');
  if (bracket != std::string::npos) {
    message.pid = static_cast<pid_t>(std::atoi(message.tag.c_str() + bracket + 1));
  }
  return message;
}

}  // namespace test_support
