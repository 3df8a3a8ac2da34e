#include "platform/controls/controls.h"

#include "platform/controls/button.h"
#include "platform/messages/window_state.h"

bool ControlsRegisterClasses() {
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kButtonClass;
    info.procedure = ButtonProc;
    info.style = kClassVRedraw | kClassHRedraw;
    info.background = 15;  // the button face
    info.extra_bytes = kControlExtraBytes;
    WndRegisterClassEx(info);
    return true;
  }();
  return registered;
}

void ControlSetId(WndHandle control, uint16_t id) { WndSetWord(control, kControlWordId, id); }

uint16_t ControlId(WndHandle control) { return static_cast<uint16_t>(WndWord(control, kControlWordId)); }
