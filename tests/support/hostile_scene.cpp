#include "tests/support/hostile_scene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace test_support {

namespace {

void ChangeMode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("chmod failed for " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

HostileScene::HostileScene(mode_t sharedMode, mode_t victimDirMode) {
  ChangeMode(rootDir, 0755);
  ChangeMode(victimDir, victimDirMode);
  WriteFile(victim, "precious\n");
  ChangeMode(victim, 0600);
  ChangeMode(work, 0755);
  if (mkdir(shared.c_str(), 0755) != 0) {
    throw std::runtime_error("mkdir failed for " + shared + ": " + std::strerror(errno));
  }
  ChangeMode(shared, sharedMode);
}

std::string HostileScene::Expand(std::string command) const {
  const std::pair<const char*, const std::string*> words[] = {
      {"VICTIMDIR", &victimDir}, {"VICTIM", &victim}, {"ROOTDIR", &rootDir},
      {"SHARED", &shared}};
  for (const auto& [word, path] : words) {
    const std::string from = word;
    for (size_t at = command.find(from); at != std::string::npos;
         at = command.find(from, at + path->size())) {
      command.replace(at, from.size(), *path);
    }
  }
  return command;
}

int HostileScene::RunAsNobody(const std::string& command) const {
  return RunProcess(AsNobody({"/bin/sh", "-c", Expand(command)}), shared).exitCode;
}

int HostileScene::RunAsRoot(const std::string& command) const {
  return RunProcess({"/bin/sh", "-c", Expand(command)}, shared).exitCode;
}

std::unique_ptr<SyslogReceiver> StartHostileReceiver(std::string* whyNot) {
  if (geteuid() != 0) {
    *whyNot = "acting as another user needs root";
    return nullptr;
  }
  std::string why;
  auto receiver = SyslogReceiver::Start(&why);
  if (!receiver) {
    *whyNot = "no system-log receiver: " + why;
  }
  return receiver;
}

}  // namespace test_support
