// The user-name and password dialog, shown on a worker thread that posts a
// message when it closes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/messages.h"

// Longest user name and password kept from the dialog.
constexpr size_t kPasswordDialogFieldMax = 254;

struct PasswordAnswer {
  bool ok = false;     // OK, not Cancel
  bool shown = false;  // a dialog was on the screen
  std::string user;
  std::string password;
  PasswordAnswer() = default;
  PasswordAnswer(const PasswordAnswer& other) = default;
  PasswordAnswer& operator=(const PasswordAnswer& other) = default;
  ~PasswordAnswer();
};

// Wipes the text's bytes, then empties it.
void WipeText(std::string* text);

// Shows the dialog titled `title` with the text; when it closes, posts
// `message` to the window with `code` as wparam and a handle for
// PasswordDialogTake as lparam. False when no worker could start.
bool PasswordDialogStart(const std::string& title, const std::string& text, WndHandle window, uint32_t message,
                         uintptr_t code);
// The answer behind the handle, once; false for a handle that names none.
bool PasswordDialogTake(intptr_t handle, PasswordAnswer* answer);
// An answer for the next dialog shown without a display (tests).
void PasswordDialogQueueAnswer(const PasswordAnswer& answer);
// Ends an open dialog (Cancel), waits for its worker and drops every answer
// not taken, and the queued ones.
void PasswordDialogsEnd();
