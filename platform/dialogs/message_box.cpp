/*
 * Records each message box asked for and answers it from the front of a queue; with the queue
 * empty the answer stays no and not shown.
 */
#include "platform/dialogs/message_box.h"

#include <deque>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::deque<int> g_answers;
std::string g_text, g_caption;
int g_count = 0;

}  // namespace

MessageBoxAnswer DialogMessageBox(const char* text, const char* caption) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A std::string cannot be made from null, so null is kept as empty.
  g_text = text == nullptr ? "" : text;
  g_caption = caption == nullptr ? "" : caption;
  g_count++;
  MessageBoxAnswer a;
  if (!g_answers.empty()) {
    a.answer = g_answers.front();
    a.shown = true;
    g_answers.pop_front();
  }
  return a;
}

void MessageBoxQueueAnswer(int answer) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_answers.push_back(answer);
}

// The pointer holds until the next box or reset changes the string.
const char* MessageBoxLastText() { return g_text.c_str(); }
const char* MessageBoxLastCaption() { return g_caption.c_str(); }
int MessageBoxCount() { return g_count; }

void MessageBoxReset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_answers.clear();
  g_text.clear(), g_caption.clear();
  g_count = 0;
}
