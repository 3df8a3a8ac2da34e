#include "platform/controls/controls.h"

#include "platform/messages/window_state.h"

bool ControlsRegisterClasses() {
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kButtonClass;
    info.procedure = WndDefaultProc;
    info.style = kClassVRedraw | kClassHRedraw;
    info.background = 15;  // the button face
    WndRegisterClassEx(info);
    return true;
  }();
  return registered;
}
