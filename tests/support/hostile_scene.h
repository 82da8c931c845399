// The stage of a test in which another user (uid 65534) attacks root's
// logging: root's own directories, the file the attack aims at, and the
// attacker's shell commands. The attacker's process programs are
// child_process.h's (AsNobody, RunUnprivileged); the receiver that takes
// the reports is syslog_receiver.h's.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/syslog_receiver.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// What root and another user are given for one attack, each a path:
//   work       root's, 0755, holding shared
//   shared     where root's writers run; root's, of the mode asked for
//   victimDir  root's, 0700 unless asked otherwise, holding only victim
//   victim     root's victim.txt, mode 0600, holding "precious\n"
//   rootDir    root's, 0755: the targets of root's own links
// All are removed with the object. Throws std::runtime_error when a
// directory or the file cannot be made.
class HostileScene {
  // Declared first: the paths below are taken from them.
  TempDir m_workDirectory;
  TempDir m_victimDirectory;
  TempDir m_rootDirectory;

public:
  explicit HostileScene(mode_t sharedMode, mode_t victimDirMode = 0700);
  HostileScene(const HostileScene&) = delete;
  HostileScene& operator=(const HostileScene&) = delete;

  const std::string work = m_workDirectory.Path();
  const std::string shared = work + "/shared";
  const std::string victimDir = m_victimDirectory.Path();
  const std::string victim = victimDir + "/victim.txt";
  const std::string rootDir = m_rootDirectory.Path();

  // Path of name in the shared directory.
  std::string operator/(const std::string& name) const { return shared + "/" + name; }
  // command with VICTIMDIR, VICTIM, ROOTDIR and SHARED replaced by the
  // paths:
  //   "ln -s VICTIM app.log" => "ln -s /tmp/x/victim.txt app.log"
  std::string Expand(std::string command) const;
  // Runs command (expanded) with /bin/sh in the shared directory, as
  // uid 65534 or as root; returns its exit status.
  int RunAsNobody(const std::string& command) const;
  int RunAsRoot(const std::string& command) const;
};

// The system-log receiver of an attack test: attacks need root, to act as
// another user, and a receiver, which takes the reasons the writers report.
// Returns null with *whyNot set, the reason to skip, when either is missing.
std::unique_ptr<SyslogReceiver> StartHostileReceiver(std::string* whyNot);

}  // namespace test_support
