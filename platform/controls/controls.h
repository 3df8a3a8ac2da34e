// Standard controls: their class names, styles and the messages by which
// their owners read and drive them (Win32 values).
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr char kButtonClass[] = "button";

// Button styles: the low four bits are the kind.
constexpr uint32_t kButtonPush = 0x0;
constexpr uint32_t kButtonDefaultPush = 0x1;
constexpr uint32_t kButtonCheckBox = 0x2;
constexpr uint32_t kButtonAutoCheckBox = 0x3;
constexpr uint32_t kButtonRadio = 0x4;
constexpr uint32_t kButtonGroupBox = 0x7;
constexpr uint32_t kButtonAutoRadio = 0x9;
constexpr uint32_t kButtonKindMask = 0xF;
constexpr uint32_t kButtonLeftText = 0x20;
// A child style: the first control of a group (radio buttons clear each
// other up to the next one).
constexpr uint32_t kStyleGroup = 0x00020000;
constexpr uint32_t kStyleTabStop = 0x00010000;

// Button check and state bits (BST_).
constexpr uint32_t kButtonUnchecked = 0;
constexpr uint32_t kButtonChecked = 1;
constexpr uint32_t kButtonIndeterminate = 2;
constexpr uint32_t kButtonPushed = 4;
constexpr uint32_t kButtonFocus = 8;
constexpr uint32_t kNotifyButtonClicked = 0;  // BN_CLICKED, high word of WM_COMMAND

constexpr uint32_t kMsgSetFont = 0x0030;  // wparam font handle, lparam redraw
constexpr uint32_t kMsgGetFont = 0x0031;
constexpr uint32_t kMsgButtonGetCheck = 0x00F0;
constexpr uint32_t kMsgButtonSetCheck = 0x00F1;  // wparam the check state
constexpr uint32_t kMsgButtonGetState = 0x00F2;
constexpr uint32_t kMsgButtonClick = 0x00F5;
constexpr uint32_t kMsgComboGetSelection = 0x0147;
constexpr uint32_t kMsgComboGetText = 0x0148;  // wparam index, lparam buffer
constexpr uint32_t kMsgComboGetTextLength = 0x0149;
constexpr uint32_t kMsgListGetSelection = 0x0188;
constexpr uint32_t kMsgListGetText = 0x0189;  // wparam index, lparam buffer
constexpr uint32_t kMsgListGetTextLength = 0x018A;
constexpr uint32_t kNotifyTextChanged = 0x0300;  // EN_CHANGE

constexpr uint32_t kVkSpace = 0x20;

// Registers the class "button": group boxes (a frame and a caption that
// take no input), push and default push buttons, check boxes and radio
// buttons; true when it is registered, now or before.
bool ControlsRegisterClasses();

// A control's identifier, which its notifications to the parent carry
// (GWL_ID); 0 until set.
void ControlSetId(WndHandle control, uint16_t id);
uint16_t ControlId(WndHandle control);

// The control of the parent with the identifier (GetDlgItem), 0 for none.
WndHandle ControlFindById(WndHandle parent, uint16_t id);
// The next visible, enabled child of the parent with the tab-stop style
// after the control, in creation order and round to the first
// (GetNextDlgTabItem forward); the control itself when there is no other.
WndHandle ControlNextTabStop(WndHandle parent, WndHandle control);
