#include "platform/dialogs/password_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// More than two fields and their separator ever give.
constexpr size_t kAnswerReadMax = 2 * kPasswordDialogFieldMax + 64;

std::mutex g_mu;
std::deque<PasswordAnswer> g_queued;
std::map<intptr_t, PasswordAnswer> g_answers;
intptr_t g_next_handle = 0;
std::vector<std::thread> g_workers;
pid_t g_child = 0;      // the open dialog's process
bool g_ending = false;  // teardown: no new child

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

// The child's process id with its standard output on *out, or -1.
pid_t SpawnZenity(const std::vector<std::string>& arguments, int* out) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  pid_t pid = -1;
  if (posix_spawn_file_actions_init(&actions) == 0) {
    bool ready = posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    if (!ready || posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return -1;
  }
  *out = pipe_fds[0];
  return pid;
}

// Reads the child's answer up to its end; Cancel unless it exits with 0.
PasswordAnswer ReadAnswer(pid_t pid, int fd) {
  std::string text;
  char bytes[256];
  ssize_t n = 0;
  while ((n = read(fd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && text.size() < kAnswerReadMax) text.append(bytes, static_cast<size_t>(n));
  explicit_bzero(bytes, sizeof bytes);
  close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  PasswordAnswer answer;
  answer.shown = true;
  answer.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (answer.ok) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t bar = text.find('|');
    answer.user = text.substr(0, std::min(bar, kPasswordDialogFieldMax));
    if (bar != std::string::npos) answer.password = text.substr(bar + 1, kPasswordDialogFieldMax);
  }
  WipeText(&text);
  return answer;
}

// zenity reads its text as Pango markup: the text must show as written.
std::string Markup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

PasswordAnswer Show(const std::string& title, const std::string& text) {
  PasswordAnswer answer;
  if (HasDisplay()) {
    std::lock_guard<std::mutex> lock(g_mu);
    int fd = -1;
    pid_t pid =
        g_ending
            ? -1
            : SpawnZenity({"zenity", "--password", "--username", "--title=" + title, "--text=" + Markup(text)}, &fd);
    if (pid > 0) {
      g_child = pid;
      g_mu.unlock();
      answer = ReadAnswer(pid, fd);
      g_mu.lock();
      g_child = 0;
      return answer;
    }
  }
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_queued.empty()) {
    answer = g_queued.front();
    answer.shown = false;
    g_queued.pop_front();
  }
  return answer;
}

}  // namespace

PasswordAnswer::~PasswordAnswer() {
  WipeText(&user);
  WipeText(&password);
}

void WipeText(std::string* text) {
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

bool PasswordDialogStart(const std::string& title, const std::string& text, WndHandle window, uint32_t message,
                         uintptr_t code) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_ending) return false;
  try {
    g_workers.emplace_back([=] {
      PasswordAnswer answer = Show(title, text);
      intptr_t handle = 0;
      {
        std::lock_guard<std::mutex> inner(g_mu);
        handle = ++g_next_handle;
        g_answers[handle] = answer;
      }
      WndPost(window, message, code, handle);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool PasswordDialogTake(intptr_t handle, PasswordAnswer* answer) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_answers.find(handle);
  if (it == g_answers.end()) return false;
  *answer = it->second;
  g_answers.erase(it);
  return true;
}

void PasswordDialogQueueAnswer(const PasswordAnswer& answer) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_queued.push_back(answer);
}

void PasswordDialogsEnd() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_ending = true;
    if (g_child > 0) kill(g_child, SIGTERM);
    workers.swap(g_workers);
  }
  for (std::thread& t : workers) t.join();
  std::lock_guard<std::mutex> lock(g_mu);
  g_answers.clear();
  g_queued.clear();
  g_ending = false;
}
