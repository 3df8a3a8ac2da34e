/*
 * Turns a dialog request into zenity arguments on a worker thread and reads zenity's exit status
 * and output back as the answer. Show picks the path: with a display it runs zenity, and without
 * one, or when zenity cannot start, it takes a queued answer. g_answers keeps each result under a
 * handle that is posted to the window, where DialogBoxTake redeems it once.
 */
#include "platform/dialogs/dialog_boxes.h"

#include <algorithm>

#include "platform/dialogs/dialog_workers.h"
#include "platform/messages/codepage.h"

namespace {

// Far more than any list of chosen paths.
constexpr size_t kOutputMax = 1 << 20;

DialogAnswers<DialogAnswer> g_answers;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  // The test is <= so that an empty last part counts too: "a;" gives "a" and "", and an empty text
  // gives one empty part. Callers skip the empty ones.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "Images | *.bmp *.jpg": zenity splits at the bar, so the description
// keeps none; "*.*" means every file.
std::string ZenityFilter(const DialogFilter& filter) {
  std::string description = Utf8FromCp1252(filter.description);
  for (char& c : description)
    if (c == '|') c = '/';
  std::string patterns;
  for (std::string p : Split(filter.patterns, ';')) {
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (p.empty()) continue;
    if (p == "*.*") p = "*";
    patterns += (patterns.empty() ? "" : " ") + p;
  }
  return "--file-filter=" + description + " | " + patterns;
}

std::vector<std::string> ZenityArguments(const DialogRequest& r, const std::vector<std::string>& choices) {
  std::vector<std::string> a;
  // A file dialog without a title has the system's.
  std::string title = r.title;
  if (title.empty() && r.box != DialogBox::kMessage && r.box != DialogBox::kChoice)
    title = r.box == DialogBox::kSave ? "Save As" : "Open";
  if (!title.empty()) a.push_back("--title=" + Utf8FromCp1252(title));
  if (r.owner_x_window != 0) a.push_back("--attach=" + std::to_string(r.owner_x_window));
  switch (r.box) {
    case DialogBox::kOpen:
    case DialogBox::kOpenMulti:
    case DialogBox::kSave: {
      a.push_back("--file-selection");
      // ParseOutput splits at this same newline; the two must change together.
      if (r.box == DialogBox::kOpenMulti) a.insert(a.end(), {"--multiple", "--separator=\n"});
      if (r.box == DialogBox::kSave) a.push_back("--save");
      std::string start = r.directory;
      if (!start.empty() && start.back() != '/') start += '/';
      // The slash added above joins the two: "/home" and "a.bmp" give "/home/a.bmp". Without a
      // file name the path ends in the slash and so names the folder itself.
      if (!start.empty() || !r.file.empty()) a.push_back("--filename=" + start + r.file);
      for (const DialogFilter& f : r.filters) a.push_back(ZenityFilter(f));
      break;
    }
    case DialogBox::kMessage:
      a.push_back(r.buttons == DialogButtons::kOk ? "--info" : "--question");
      if (r.buttons == DialogButtons::kOkCancel) a.insert(a.end(), {"--ok-label=OK", "--cancel-label=Cancel"});
      if (r.buttons == DialogButtons::kYesNo) a.insert(a.end(), {"--ok-label=Yes", "--cancel-label=No"});
      a.insert(a.end(), {"--no-markup", "--text=" + Utf8FromCp1252(r.text)});
      break;
    case DialogBox::kChoice:
      a.insert(a.end(), {"--list", "--hide-header", "--column=", "--text=" + Utf8FromCp1252(r.text)});
      a.insert(a.end(), choices.begin(), choices.end());
      break;
  }
  return a;
}

// What zenity printed, read as the dialog's answer.
DialogAnswer ParseOutput(const DialogRequest& r, const std::vector<std::string>& choices, int status,
                         const std::string& output) {
  DialogAnswer answer;
  answer.source = DialogSource::kShown;
  answer.ok = status == 0;
  std::string text = output;
  // Drops one newline, the one zenity ends its output with; a second would belong to the path.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!answer.ok || r.box == DialogBox::kMessage) return answer;
  if (r.box == DialogBox::kChoice) {
    // An exit status of 0 is not enough: the text must be one of the entries offered.
    answer.ok = std::find(choices.begin(), choices.end(), text) != choices.end();
    if (answer.ok) answer.paths.push_back(text);
    return answer;
  }
  // A single path is split at the null character rather than at newlines, so a file name that
  // holds a newline stays whole.
  for (const std::string& path : Split(text, r.box == DialogBox::kOpenMulti ? '\n' : '\0'))
    if (!path.empty()) answer.paths.push_back(path);
  // OK without a path counts as Cancel, so an ok file answer has at least one path.
  answer.ok = !answer.paths.empty();
  return answer;
}

DialogAnswer Show(const DialogRequest& r) {
  if (DialogHasDisplay()) {
    std::vector<std::string> choices;
    if (r.box == DialogBox::kChoice && r.choices) choices = r.choices();
    std::string output;
    int status = DialogRunZenity(ZenityArguments(r, choices), kOutputMax, &output);
    if (status >= 0) return ParseOutput(r, choices, status, output);
  }
  DialogAnswer answer;
  // With the queue empty the answer keeps its defaults, not ok and kNone, which is an immediate
  // Cancel.
  if (g_answers.NextQueued(&answer)) answer.source = DialogSource::kQueued;
  return answer;
}

}  // namespace

bool DialogBoxStart(const DialogRequest& request, WndHandle window, uint32_t message, uintptr_t code) {
  // The request is captured by copy because the worker runs on after this call returns.
  return g_answers.Start([request] { return Show(request); }, window, message, code);
}

bool DialogBoxTake(intptr_t handle, DialogAnswer* answer) { return g_answers.Take(handle, answer); }

void DialogBoxQueueAnswer(const DialogAnswer& answer) { g_answers.Queue(answer); }

void DialogBoxesEnd() { g_answers.End(); }
