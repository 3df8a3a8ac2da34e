/*
 * Starts programs from an argument vector through posix_spawnp. Spawn does the work for all the
 * public starters, which choose how the child's standard descriptors are set and who collects its
 * exit status. Inherited and detached children are waited for by a background thread. A reading
 * child is left to the caller, who passes the process id and pipe end from ShellStartReading to
 * ShellFinishReading once.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace {

enum class Standard { kInherited, kDetached, kReading };

// `output` is the pipe's writing end for a reading start.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
            Standard standard, int output = -1) {
  // The pointers borrow the callers' strings, which outlive the spawn call. The cast only meets
  // the parameter's type, and the closing null ends the list.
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
  bool ready = true;
  if (standard == Standard::kDetached) {
    // Opens descriptors 0, 1 and 2 on /dev/null, the first for reading and the others for writing.
    for (int fd = 0; fd < 3 && ready; fd++)
      ready = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    ready = ready && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0;
  } else if (standard == Standard::kReading) {
    // Its warnings are not the process's to print.
    ready = posix_spawn_file_actions_adddup2(&actions, output, 1) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
  }
  // Log files and listening sockets stay with this process.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
          (directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0);
  pid_t pid = 0;
  // A file action that fails in the child, such as changing to a missing directory, also makes the
  // start fail.
  bool started = ready && posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!started) return -1;
  // The child lives on its own; only its exit status is collected.
  if (standard != Standard::kReading) std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

}  // namespace

bool ShellStart(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory) {
  return Spawn(program, arguments, directory, Standard::kInherited) > 0;
}

int ShellStartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
  return Spawn(program, arguments, directory, Standard::kDetached);
}

// True means that the opener started, not that it could open the address.
bool ShellOpen(const std::string& address, const std::string& directory) {
  return ShellStart("xdg-open", {address}, directory);
}

int ShellStartReading(const std::string& program, const std::vector<std::string>& arguments, int* output) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = Spawn(program, arguments, "", Standard::kReading, pipe_fds[1]);
  // The parent's copy of the writing end must go, or reading would never meet the end of the
  // output.
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return -1;
  }
  *output = pipe_fds[0];
  return pid;
}

int ShellFinishReading(int pid, int output, size_t limit, std::string* text) {
  char bytes[256];
  ssize_t n = 0;
  // Reads on after the limit is reached, so the program does not block on a full pipe. With an
  // empty text and a limit of 300, two reads of 256 bytes add 256 and then 44.
  while ((n = read(output, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && text->size() < limit) text->append(bytes, std::min(static_cast<size_t>(n), limit - text->size()));
  // Unlike a plain memset before return, explicit_bzero is not optimized away.
  explicit_bzero(bytes, sizeof bytes);
  close(output);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // 256 lies outside the exit statuses 0 to 255, so it cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
}
