/*
 * Registers and removes the two window classes, which share one description and differ only in
 * name and background; the second is tried only if the first registered, and setup answers 0
 * either way.
 */
#include "window_classes.h"

#include "platform/messages/window_state.h"
#include "plugin.h"

int SetUpWindowClasses2D() {
  WndClassInfo info;
  info.procedure = Services().window_proc;
  info.style = kClassVRedraw | kClassHRedraw | kClassDoubleClicks | kClassOwnDC;
  info.extra_bytes = 4;
  info.name = kGenericClass2D;
  info.background = kSysColorMenu;
  if (!WndRegisterClassEx(info)) return 0;
  info.name = kNoBackgroundClass2D;
  info.background = -1;
  WndRegisterClassEx(info);
  return 0;
}

int TearDownWindowClasses2D() {
  WndUnregisterClass(kGenericClass2D);
  WndUnregisterClass(kNoBackgroundClass2D);
  return 0;
}
