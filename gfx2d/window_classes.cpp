#include "window_classes.h"

#include "plugin.h"

int SetUpWindowClasses2D() {
  WndProc procedure = Services().window_proc;
  if (procedure == nullptr) return 0;
  if (WndRegisterClass(kGenericClass2D, procedure)) WndRegisterClass(kNoBackgroundClass2D, procedure);
  return 0;
}

int TearDownWindowClasses2D() { return 0; }
