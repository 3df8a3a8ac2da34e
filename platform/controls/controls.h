// Standard controls: their class names, styles and the messages by which
// their owners read and drive them (Win32 values).
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr char kButtonClass[] = "button";
constexpr char kEditClass[] = "Edit";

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
// A push button that shows the bitmap given by BM_SETIMAGE, no caption.
constexpr uint32_t kButtonBitmap = 0x80;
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
constexpr uint32_t kMsgButtonGetImage = 0x00F6;  // wparam the image kind
constexpr uint32_t kMsgButtonSetImage = 0x00F7;  // wparam the image kind, lparam a DIB section; the old one
constexpr uintptr_t kImageBitmap = 0;
constexpr uint32_t kMsgComboGetSelection = 0x0147;
constexpr uint32_t kMsgComboGetText = 0x0148;  // wparam index, lparam buffer
constexpr uint32_t kMsgComboGetTextLength = 0x0149;
constexpr uint32_t kMsgListGetSelection = 0x0188;
constexpr uint32_t kMsgListGetText = 0x0189;  // wparam index, lparam buffer
constexpr uint32_t kMsgListGetTextLength = 0x018A;
constexpr uint32_t kNotifyTextChanged = 0x0300;  // EN_CHANGE, after a change the user made

// Edit styles (ES_).
constexpr uint32_t kEditCenter = 0x0001;
constexpr uint32_t kEditRight = 0x0002;
constexpr uint32_t kEditMultiline = 0x0004;
constexpr uint32_t kEditLowercase = 0x0010;
constexpr uint32_t kEditPassword = 0x0020;
constexpr uint32_t kEditAutoVScroll = 0x0040;
constexpr uint32_t kEditAutoHScroll = 0x0080;
constexpr uint32_t kEditReadOnly = 0x0800;
constexpr uint32_t kEditWantReturn = 0x1000;
constexpr uint32_t kEditNumber = 0x2000;
// Window styles the text controls take besides the common ones.
constexpr uint32_t kStyleDialogFrame = 0x00400000;

// Edit messages (EM_). Positions are characters of the control's text;
// packed results hold the low value in the low 16 bits.
constexpr uint32_t kMsgEditGetSelection = 0x00B0;  // (uint32_t* start, uint32_t* end), both may be 0; start | end << 16
constexpr uint32_t kMsgEditSetSelection = 0x00B1;  // (start, end): start -1 selects nothing, end -1 is the end
constexpr uint32_t kMsgEditScroll = 0x00B5;        // (SB_LINEUP 0 .. SB_PAGEDOWN 3): lines moved | 1 << 16
constexpr uint32_t kMsgEditLineScroll = 0x00B6;    // (characters, lines)
constexpr uint32_t kMsgEditScrollCaret = 0x00B7;
constexpr uint32_t kMsgEditGetLineCount = 0x00BA;
constexpr uint32_t kMsgEditLineIndex = 0x00BB;         // (line, -1 the caret's): its first character, -1 past the end
constexpr uint32_t kMsgEditLineLength = 0x00C1;        // (a character of the line)
constexpr uint32_t kMsgEditReplaceSelection = 0x00C2;  // (0, const char*)
// (line, buffer): the line's characters without its line break and
// without a NUL, at most the room the buffer's first 32-bit word gives
// (a wider word than Win32's, so no line is too long); the count copied.
constexpr uint32_t kMsgEditGetLine = 0x00C4;
constexpr uint32_t kMsgEditLimitText = 0x00C5;     // (characters, 0 for no limit)
constexpr uint32_t kMsgEditLineFromChar = 0x00C9;  // (character, -1 the caret's)
constexpr uint32_t kMsgEditSetPasswordChar = 0x00CC;
constexpr uint32_t kMsgEditGetFirstVisibleLine = 0x00CE;  // a single line: its first visible character
constexpr uint32_t kMsgEditSetReadOnly = 0x00CF;
constexpr uint32_t kMsgEditGetLimitText = 0x00D5;
constexpr uint32_t kMsgEditPosFromChar = 0x00D6;  // (character): x | y << 16 in the client, -1 past the end
constexpr uint32_t kMsgEditCharFromPos = 0x00D7;  // (0, x | y << 16): character | line << 16
// Scroll codes of EM_SCROLL, WM_VSCROLL and WM_HSCROLL (SB_).
constexpr uint32_t kScrollLineUp = 0, kScrollLineDown = 1, kScrollPageUp = 2, kScrollPageDown = 3;
constexpr uint32_t kScrollThumbPosition = 4, kScrollThumbTrack = 5, kScrollTop = 6, kScrollBottom = 7;

// The clipboard messages of edits.
constexpr uint32_t kMsgCut = 0x0300;
constexpr uint32_t kMsgCopy = 0x0301;
constexpr uint32_t kMsgPaste = 0x0302;
constexpr uint32_t kMsgClear = 0x0303;

// An edit asks its parent how to paint its text (WM_CTLCOLOREDIT): wparam
// the paint's colours (an address-table handle, valid while the message is
// handled), lparam the edit. Read-only edits ask so too.
constexpr uint32_t kMsgCtlColorEdit = 0x0133;
// Text drawn over what is there or over its own background (OPAQUE).
constexpr int kBackgroundTransparent = 1;
constexpr int kBackgroundOpaque = 2;
// Colours 0x00BBGGRR.
struct ControlColors {
  int background_mode = kBackgroundOpaque;
  uint32_t text = 0;
  uint32_t background = 0;
};
// SetBkMode of the paint's colours; false for a stale handle.
bool ControlColorsSetBackgroundMode(uint32_t colors, int mode);

constexpr uint32_t kVkSpace = 0x20;

// Registers the classes "button" (group boxes, that take no input, push
// and default push buttons, check boxes and radio buttons), "Edit" (edit
// lines and texts) and "tooltips_class32"; true when they are registered,
// now or before.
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
