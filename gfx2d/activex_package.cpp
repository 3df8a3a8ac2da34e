// ACTIVEX.pkg: a script window over the client area of the window that an
// embedding program gave the kernel ("ActiveXhwnd").
#include <string>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "packages.h"
#include "platform/messages/window_state.h"
#include "registration.h"
#include "window_create.h"
#include "window_flags.h"

namespace {

// A child with a border and no caption; the bit 0x20 has no name.
constexpr int32_t kActiveXFlags = WN_CHILD | 0x20;

// The window, with its border, covers the host's client area.
WndHandle BuildActiveXWindow(const WindowRequest& request, const char* title, WndHandle host) {
  return CreateStyledWindow(request, title, host);
}

// fun [Chn I S] ObjWin: the flags are read and not used.
int Native__GETactiveXWindow(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 3);
  auto host = static_cast<WndHandle>(reinterpret_cast<uintptr_t>(k->ServiceFind("ActiveXhwnd")));
  if (host == 0) {
    Log2D(LogDebug, "no activeX window\n");
    return a.Answer(kNil);
  }
  if (a.Nil(0)) {
    Log2D(LogInfo, "_GETactiveXWindow : channel is NIL\n");
    return a.Answer(kNil);
  }
  std::string title = a.Nil(2) ? "VESK://" : TitleText(m, a[2], "");
  if (PushHandleBlock(m, Kind2DWindow, kWindowRecordFields) != 0) {
    Log2D(LogDebug, "_create_window : Error in Alloc ULVEK memory\n");
    return -1;
  }
  Rect client = WndClientRect(host);
  WindowRequest request{0, 0, client.width() - 2, client.height() - 2, kActiveXFlags};
  Value block = k->StackPeek(m, 0);
  SetRecordWord(m, block, WindowWidth, request.width);
  SetRecordWord(m, block, WindowHeight, request.height);
  SetRecordWord(m, block, WindowFlags, request.flags);
  WndHandle window = BuildActiveXWindow(request, title.c_str(), host);
  if (window == 0) {
    Log2D(LogInfo, "_GETactiveXWindow : Error in creating the WIN95 Object - Check the values\n");
    k->StackPull(m);
    return a.Answer(kNil);
  }
  SetRecordWord(m, k->StackPeek(m, 0), WindowHandle, static_cast<int32_t>(window));
  WndShowWindow(window, kShowNormal);
  WndUpdate(window);
  NativeArgs args(m, 4);  // the block on top of the arguments
  Log2D(LogDebug, "activeX window %x (%x)ok\n", window, static_cast<unsigned>(RefBlock(args[0])));
  block = k->StackPeek(m, 0);
  if (k->StackPush(m, args[0]) != 0 || k->StackPush(m, block) != 0) return -1;
  if (int r = k->ObjectCreate(m, ObjectTypeNumber(TypeWindow2D), static_cast<int32_t>(window), -1, 1); r != 0) return r;
  k->StackPull(m);
  return a.Answer(k->StackPull(m));
}

constexpr NativeRecord kRows[] = {
    {"_GETactiveXWindow", 3, Native__GETactiveXWindow, "fun [Chn I S] ObjWin"},
};

}  // namespace

int RegisterActiveXPackage(Machine* m) { return RegisterPackage2D(m, "ACTIVEX.pkg", kRows); }
