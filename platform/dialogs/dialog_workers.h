// The workers every dialog runs on, and the zenity processes they show:
// teardown ends the open ones and waits for every worker.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages/messages.h"

// Whether dialogs can be shown (DISPLAY or WAYLAND_DISPLAY set).
bool DialogHasDisplay();
// Runs the body on a worker thread of its own; false when none could start
// or teardown is running.
bool DialogWorkerStart(std::function<void()> body);
// On a worker: runs zenity with the arguments (spawned without a shell),
// reading at most `limit` bytes of its output. Its exit status (256 when it
// did not exit by itself, as when teardown ends it); -1 when it could not
// start.
int DialogRunZenity(const std::vector<std::string>& arguments, size_t limit, std::string* output);
// Ends every open zenity and waits for every worker.
void DialogWorkersEnd();

// The answers of one kind of dialog: each kept under a handle that the
// worker posts once the dialog closed, and a queue of answers for dialogs
// shown without a display.
template <class Answer>
class DialogAnswers {
 public:
  // Runs `show` on a worker, keeps its answer and posts `message` to the
  // window with `code` as wparam and the answer's handle as lparam.
  bool Start(std::function<Answer()> show, WndHandle window, uint32_t message, uintptr_t code) {
    return DialogWorkerStart([this, show = std::move(show), window, message, code] {
      Answer answer = show();
      intptr_t handle = 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        handle = ++next_handle_;
        answers_[handle] = answer;
      }
      WndPost(window, message, code, handle);
    });
  }
  // The answer behind the handle, once.
  bool Take(intptr_t handle, Answer* answer) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = answers_.find(handle);
    if (it == answers_.end()) return false;
    *answer = it->second;
    answers_.erase(it);
    return true;
  }
  void Queue(const Answer& answer) {
    std::lock_guard<std::mutex> lock(mu_);
    queued_.push_back(answer);
  }
  // The next queued answer; false when none is left.
  bool NextQueued(Answer* answer) {
    std::lock_guard<std::mutex> lock(mu_);
    if (queued_.empty()) return false;
    *answer = queued_.front();
    queued_.pop_front();
    return true;
  }
  // Ends the open dialogs, then drops every answer.
  void End() {
    DialogWorkersEnd();
    std::lock_guard<std::mutex> lock(mu_);
    answers_.clear();
    queued_.clear();
  }

 private:
  std::mutex mu_;
  std::deque<Answer> queued_;
  std::map<intptr_t, Answer> answers_;
  intptr_t next_handle_ = 0;
};
