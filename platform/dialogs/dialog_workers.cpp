/*
 * Runs each dialog on a thread of its own and tracks the zenity processes those threads wait for.
 * g_mu guards the worker list, the process set and the ending flag. Finished threads are joined at
 * the next start, the rest at teardown.
 */
#include "platform/dialogs/dialog_workers.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/shell/shell.h"

namespace {

struct Worker {
  std::thread thread;
  // Shared, since the Worker may move inside the vector while its thread still has to set the
  // flag.
  std::shared_ptr<std::atomic<bool>> done;
};

std::mutex g_mu;
std::vector<Worker> g_workers;
std::set<int> g_children;  // the open dialogs' processes
bool g_ending = false;     // teardown: no new worker or child

}  // namespace

bool DialogHasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

bool DialogWorkerStart(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_ending) return false;
  // Workers that ended give their threads back here.
  for (auto it = g_workers.begin(); it != g_workers.end();) {
    if (!it->done->load()) {
      ++it;
      continue;
    }
    // Waits hardly at all: setting done is the last thing the body's thread does.
    it->thread.join();
    it = g_workers.erase(it);
  }
  try {
    auto done = std::make_shared<std::atomic<bool>>(false);
    g_workers.reserve(g_workers.size() + 1);  // the push below cannot throw with a thread in hand
    g_workers.push_back({std::thread([body = std::move(body), done] {
                           body();
                           done->store(true);
                         }),
                         done});
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int DialogRunZenity(const std::vector<std::string>& arguments, size_t limit, std::string* output) {
  int fd = -1, pid = -1;
  {
    // Starting and recording the process under one lock means teardown either stops it from
    // starting or finds its pid to signal.
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_ending) return -1;
    pid = ShellStartReading("zenity", arguments, &fd);
    if (pid < 0) return -1;
    g_children.insert(pid);
  }
  // Read without the lock, so that DialogWorkersEnd can get in and end the process.
  int status = ShellFinishReading(pid, fd, limit, output);
  std::lock_guard<std::mutex> lock(g_mu);
  g_children.erase(pid);
  return status;
}

void DialogWorkersEnd() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_ending = true;
    for (int pid : g_children) kill(pid, SIGTERM);
    workers.swap(g_workers);
  }
  // Joined without the lock, because a worker needs g_mu to take its pid out of g_children.
  for (Worker& w : workers) w.thread.join();
  std::lock_guard<std::mutex> lock(g_mu);
  g_ending = false;
}
