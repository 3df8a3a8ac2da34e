#include "platform/shell/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

bool ShellStart(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Log files and listening sockets stay with this process.
  bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               (directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0);
  pid_t pid = 0;
  bool started = ready && posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  // The child lives on its own; only its exit status is collected.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool ShellOpen(const std::string& address, const std::string& directory) {
  return ShellStart("xdg-open", {address}, directory);
}
