// Standard controls: their class names and the messages by which their
// owners read them (Win32 values).
#pragma once

#include <cstdint>

constexpr char kButtonClass[] = "button";

constexpr uint32_t kMsgButtonGetCheck = 0x00F0;
constexpr uint32_t kMsgComboGetSelection = 0x0147;
constexpr uint32_t kMsgComboGetText = 0x0148;     // wparam index, lparam buffer
constexpr uint32_t kMsgComboGetTextLength = 0x0149;
constexpr uint32_t kMsgListGetSelection = 0x0188;
constexpr uint32_t kMsgListGetText = 0x0189;      // wparam index, lparam buffer
constexpr uint32_t kMsgListGetTextLength = 0x018A;
constexpr uint32_t kNotifyTextChanged = 0x0300;   // EN_CHANGE

// Registers the class "button" (group boxes so far: a frame and a caption
// that take no input); true when it is registered, now or before.
bool ControlsRegisterClasses();
