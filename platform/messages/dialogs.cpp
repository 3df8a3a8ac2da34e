/*
 * Keeps dialog templates by number and makes modeless dialogs from them. The dialogs share one
 * window class, whose procedure offers each message to the dialog's own procedure first and
 * handles what that leaves. A template must be registered before a dialog is created from it; the
 * procedure and default identifier kept for a window are dropped when it is destroyed.
 */
#include "platform/messages/dialogs.h"

#include <unordered_map>

#include "platform/messages/window_state.h"

namespace {

constexpr char kDialogClass[] = "#32770";

struct Dialogs {
  std::unordered_map<int, DialogTemplate> templates;
  std::unordered_map<WndHandle, DlgProc> procedures;
  std::unordered_map<WndHandle, uint16_t> default_ids;
};

Dialogs& TheDialogs() {
  static Dialogs dialogs;
  return dialogs;
}

intptr_t DialogClassProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Dialogs& d = TheDialogs();
  auto it = d.procedures.find(window);
  DlgProc procedure = it == d.procedures.end() ? nullptr : it->second;
  // The procedure was copied above, so it still gets the destroy message after its entry is gone.
  if (message == kMsgDestroy) d.procedures.erase(window), d.default_ids.erase(window);
  if (procedure != nullptr && procedure(window, message, wparam, lparam) != 0) return 0;
  if (message == kMsgClose) return WndSend(window, kMsgCommand, kIdCancel, 0);
  if (message == kMsgDialogSetDefaultId) {
    d.default_ids[window] = static_cast<uint16_t>(wparam);
    return 1;
  }
  if (message == kMsgDialogGetDefaultId) {
    auto id = d.default_ids.find(window);
    // With identifier 1 the answer is 0x534B0001; a stored 0 counts as none.
    return id == d.default_ids.end() || id->second == 0 ? 0 : (kDialogHasDefaultId << 16) | id->second;
  }
  return WndDefaultProc(window, message, wparam, lparam);
}

}  // namespace

bool DialogRegisterTemplate(int id, const DialogTemplate& dialog) {
  return TheDialogs().templates.emplace(id, dialog).second;
}

WndHandle WndCreateDialog(int id, WndHandle owner, DlgProc procedure) {
  Dialogs& d = TheDialogs();
  auto t = d.templates.find(id);
  if (t == d.templates.end() || procedure == nullptr) return 0;
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kDialogClass;
    info.procedure = DialogClassProc;
    info.style = kClassDoubleClicks;
    info.background = 15;  // the button face
    return WndRegisterClassEx(info);
  }();
  if (!registered) return 0;
  DialogTemplate dialog = t->second;
  Rect r = AdjustWindowRect({0, 0, dialog.width, dialog.height}, dialog.style, 0);
  WndCreateInfo info;
  info.class_name = kDialogClass;
  // Created hidden, so that kMsgInitDialog is handled before the dialog can be seen.
  info.style = dialog.style & ~kStyleVisible;
  info.width = r.width();
  info.height = r.height();
  info.parent = owner;
  WndHandle window = WndCreateWindow(info);
  if (window == 0) return 0;
  // Any message sent during creation found no procedure here and got the default handling.
  d.procedures[window] = procedure;
  WndSend(window, kMsgInitDialog, 0, 0);
  // The procedure may destroy the dialog while handling a message, so the window is checked before
  // and after showing.
  if (WndExists(window) && (dialog.style & kStyleVisible) != 0) WndShowWindow(window, kShowShow);
  return WndExists(window) ? window : 0;
}
