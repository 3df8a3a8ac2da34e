// File, message and choice dialogs, each on a worker of its own that posts
// a message when it closes: zenity on a display; without one the next
// answer of a queue that tests fill, else Cancel at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages/messages.h"

enum class DialogBox { kOpen, kOpenMulti, kSave, kMessage, kChoice };
enum class DialogButtons { kOk, kOkCancel, kYesNo };

// One entry of a file dialog's filter: patterns separated by ';'.
struct DialogFilter {
  std::string description;
  std::string patterns;
};

// Texts are code page 1252; paths are bytes as the file system has them.
struct DialogRequest {
  DialogBox box = DialogBox::kOpen;
  std::string title;
  std::string text;
  std::string directory;  // where a file dialog opens; empty: the current one
  std::string file;       // the file name it proposes
  std::vector<DialogFilter> filters;
  DialogButtons buttons = DialogButtons::kOk;
  // The X window of the owner on the screen: the dialog stays above it.
  uint64_t owner_x_window = 0;
  // The entries of a choice, asked for on the worker.
  std::function<std::vector<std::string>()> choices;
};

enum class DialogSource { kShown, kQueued, kNone };

struct DialogAnswer {
  bool ok = false;  // OK or Yes, a file chosen, an entry chosen
  DialogSource source = DialogSource::kNone;
  std::vector<std::string> paths;  // the files chosen, whole; the entry chosen
};

// Shows the dialog; when it closes, posts `message` to the window with
// `code` as wparam and a handle for DialogBoxTake as lparam. False when no
// worker could start.
bool DialogBoxStart(const DialogRequest& request, WndHandle window, uint32_t message, uintptr_t code);
// The answer behind the handle, once; false for a handle that names none.
bool DialogBoxTake(intptr_t handle, DialogAnswer* answer);
// An answer for the next dialog shown without a display (tests).
void DialogBoxQueueAnswer(const DialogAnswer& answer);
// Ends the open dialogs (Cancel), waits for their workers and drops every
// answer not taken, and the queued ones.
void DialogBoxesEnd();
