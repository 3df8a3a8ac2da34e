/*
 * Asks for a user name and password through zenity on a worker thread and hands the answer out
 * once by handle. Show runs zenity when there is a display and otherwise takes a queued answer.
 * Text that held a password is wiped, not just freed: the output after parsing, an answer's fields
 * in its destructor.
 */
#include "platform/dialogs/password_dialog.h"

#include <string.h>

#include <algorithm>

#include "platform/dialogs/dialog_workers.h"

namespace {

// More than two fields and their separator ever give.
constexpr size_t kAnswerReadMax = 2 * kPasswordDialogFieldMax + 64;

DialogAnswers<PasswordAnswer> g_answers;

// Cancel unless zenity exits with 0; the text splits at the first '|'.
PasswordAnswer ParseAnswer(int status, std::string* text) {
  PasswordAnswer answer;
  answer.shown = true;
  answer.ok = status == 0;
  if (answer.ok) {
    if (!text->empty() && text->back() == '\n') text->pop_back();
    size_t bar = text->find('|');
    // Without a bar, find gives npos, min picks the field limit and the whole text is the user
    // name. "ann|x|y" gives user "ann" and password "x|y".
    answer.user = text->substr(0, std::min(bar, kPasswordDialogFieldMax));
    if (bar != std::string::npos) answer.password = text->substr(bar + 1, kPasswordDialogFieldMax);
  }
  WipeText(text);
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
  if (DialogHasDisplay()) {
    std::string output;
    int status = DialogRunZenity({"--password", "--username", "--title=" + title, "--text=" + Markup(text)},
                                 kAnswerReadMax, &output);
    if (status >= 0) return ParseAnswer(status, &output);
    WipeText(&output);
  }
  PasswordAnswer answer;
  // Overrides whatever the queued answer said, as no dialog was on the screen.
  if (g_answers.NextQueued(&answer)) answer.shown = false;
  return answer;
}

}  // namespace

PasswordAnswer::~PasswordAnswer() {
  WipeText(&user);
  WipeText(&password);
}

void WipeText(std::string* text) {
  // explicit_bzero is used because a plain memset before clear could be optimised away. It must
  // run first, while size still covers the bytes.
  if (!text->empty()) explicit_bzero(text->data(), text->size());
  text->clear();
}

bool PasswordDialogStart(const std::string& title, const std::string& text, WndHandle window, uint32_t message,
                         uintptr_t code) {
  return g_answers.Start([title, text] { return Show(title, text); }, window, message, code);
}

bool PasswordDialogTake(intptr_t handle, PasswordAnswer* answer) { return g_answers.Take(handle, answer); }

void PasswordDialogQueueAnswer(const PasswordAnswer& answer) { g_answers.Queue(answer); }

void PasswordDialogsEnd() { g_answers.End(); }
