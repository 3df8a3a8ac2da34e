#include "platform/shell/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
            bool detached) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // Log files and listening sockets stay with this process.
  bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               (directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0);
  if (detached) {
    for (int fd = 0; fd < 3 && ready; fd++)
      ready = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    ready = ready && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;
  }
  pid_t pid = 0;
  bool started = ready && posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!started) return -1;
  // The child lives on its own; only its exit status is collected.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

}  // namespace

bool ShellStart(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory) {
  return Spawn(program, arguments, directory, false) > 0;
}

int ShellStartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
  return Spawn(program, arguments, directory, true);
}

bool ShellOpen(const std::string& address, const std::string& directory) {
  return ShellStart("xdg-open", {address}, directory);
}
