// The one input router: pointer, buttons, wheel, keys, text, close
// requests, dropped files and power events become the messages Win32 sends.
// SDL feeds it on a display; tests call it directly headless. Loop's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages/messages.h"

// Key-state bits of mouse messages' wparam.
constexpr uint32_t kKeyLeftButton = 0x01;
constexpr uint32_t kKeyRightButton = 0x02;
constexpr uint32_t kKeyShift = 0x04;
constexpr uint32_t kKeyControl = 0x08;
constexpr uint32_t kKeyMiddleButton = 0x10;

// Virtual keys the router itself reads.
constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;  // Alt
constexpr uint32_t kVkEscape = 0x1B;

// Two presses of a button this close in time (ms) and place (pixels) make a
// double click in a window whose class asks for them.
constexpr uint32_t kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;

enum InputButtonId { kInputLeft = 0, kInputRight = 1, kInputMiddle = 2 };

// Screen coordinates; the time orders presses for double clicks.
void InputPointer(int x, int y);
void InputButton(InputButtonId button, bool down, uint32_t time_ms);
// Wheel turns in notches (positive away from the user), to the focus window.
void InputWheel(int notches);
// A key by its virtual key, set-1 scan code and extended bit.
void InputKey(uint32_t virtual_key, uint32_t scan_code, bool extended, bool down);
// Typed text (UTF-8) as WM_CHAR of code page 1252 to the focus window.
void InputText(const std::string& utf8);
// The user asks to close the top-level window.
void InputClose(WndHandle window);
// Files dropped at the screen point (each path's bytes kept).
void InputDrop(int x, int y, const std::vector<std::string>& paths);
// WM_POWERBROADCAST with the event to every top-level window.
void InputPower(uint32_t event);
// Where the pointer last was, in screen coordinates.
void InputPointerPosition(int* x, int* y);
// Whether Shift, Control or Alt (by virtual key) is held; false for
// other keys, which the router does not keep.
bool InputKeyHeld(uint32_t virtual_key);
// A press of the left button on a window's menu bar (screen coordinates)
// goes to this handler; none: it only activates the window.
using InputMenuBarPress = void (*)(WndHandle window, int x, int y);
void InputSetMenuBarPress(InputMenuBarPress press);
// While this window exists, keys and typed text go to it instead of the
// focus (a menu being tracked keeps the focus where it is); 0 ends it.
void InputSetKeyGrab(WndHandle window);
WndHandle InputKeyGrab();

// Forgets buttons and keys held (tests start from a clean state).
void InputReset();

// The drop handle of WM_DROPFILES (its wparam), valid while it is handled.
int DropFileCount(uint32_t drop);
// The path, null past the end or for a stale handle.
const std::string* DropFilePath(uint32_t drop, int index);
// The drop point in the target window's client coordinates.
bool DropPoint(uint32_t drop, int* x, int* y);
