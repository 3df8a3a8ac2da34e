// Dialog templates by number, which the host executable holds, and modeless
// dialogs made from them with a dialog procedure.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr uint32_t kMsgInitDialog = 0x0110;
constexpr uintptr_t kIdCancel = 2;
// The default push button's identifier: DM_GETDEFID answers it in the low
// word with kDialogHasDefaultId in the high word, or 0 when none is set.
constexpr uint32_t kMsgDialogGetDefaultId = 0x0400;
constexpr uint32_t kMsgDialogSetDefaultId = 0x0401;  // wparam the identifier
constexpr uint32_t kDialogHasDefaultId = 0x534B;

struct DialogTemplate {
  uint32_t style = 0;         // the dialog window's styles
  int width = 0, height = 0;  // of its client area
};
// False when the number is taken.
bool DialogRegisterTemplate(int id, const DialogTemplate& dialog);

// Answers non-zero for a message it handled; the dialog's default handling
// (a close becomes the cancel command, the default identifier is kept and
// answered, everything else goes to the default window procedure) takes
// the others.
using DlgProc = intptr_t (*)(WndHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// A modeless dialog of the template under the owner (0 none), sent
// kMsgInitDialog and shown when its style says so; 0 for an unknown
// template.
WndHandle WndCreateDialog(int id, WndHandle owner, DlgProc procedure);
