// Standard controls: their class names, styles and the messages by which
// their owners read and drive them (Win32 values).
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr char kButtonClass[] = "button";
constexpr char kEditClass[] = "Edit";
constexpr char kListBoxClass[] = "listbox";
constexpr char kComboBoxClass[] = "combobox";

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

// List boxes (LB_): texts travel as pointers to NUL-terminated code-page
// 1252 bytes (the caller's buffer holds the text and its NUL); answers are
// an index, a count or kListError.
constexpr intptr_t kListError = -1;       // LB_ERR, also CB_ERR
constexpr intptr_t kListErrorSpace = -2;  // LB_ERRSPACE, also CB_ERRSPACE
constexpr uint32_t kMsgListAddString = 0x0180;
constexpr uint32_t kMsgListInsertString = 0x0181;  // wparam index, -1 the end
constexpr uint32_t kMsgListDeleteString = 0x0182;
constexpr uint32_t kMsgListResetContent = 0x0184;
constexpr uint32_t kMsgListSetSel = 0x0185;  // wparam on, lparam index (-1 all)
constexpr uint32_t kMsgListSetCurSel = 0x0186;
constexpr uint32_t kMsgListGetSel = 0x0187;
constexpr uint32_t kMsgListGetCount = 0x018B;
constexpr uint32_t kMsgListSelectString = 0x018C;  // wparam start (-1), lparam prefix
constexpr uint32_t kMsgListGetTopIndex = 0x018E;
constexpr uint32_t kMsgListFindString = 0x018F;  // wparam start (-1), lparam prefix
constexpr uint32_t kMsgListGetSelCount = 0x0190;
constexpr uint32_t kMsgListGetSelItems = 0x0191;  // wparam room, lparam int32_t array
constexpr uint32_t kMsgListSetColumnWidth = 0x0195;
constexpr uint32_t kMsgListSetTopIndex = 0x0197;
constexpr uint32_t kMsgListFindStringExact = 0x01A2;
constexpr uint32_t kMsgListItemFromPoint = 0x01A9;  // lparam client point; high word 1 outside
constexpr uint32_t kNotifyListSelChange = 1;        // LBN_SELCHANGE
constexpr uint32_t kNotifyListDoubleClick = 2;
// List box styles (LBS_).
constexpr uint32_t kListNotify = 0x0001;
constexpr uint32_t kListSort = 0x0002;
constexpr uint32_t kListMultipleSel = 0x0008;
constexpr uint32_t kListNoIntegralHeight = 0x0100;
constexpr uint32_t kListMultiColumn = 0x0200;
constexpr uint32_t kListExtendedSel = 0x0800;
constexpr uint32_t kListNoSel = 0x4000;

// Combo boxes (CB_), answering as list boxes do.
constexpr uint32_t kMsgComboAddString = 0x0143;
constexpr uint32_t kMsgComboDeleteString = 0x0144;
constexpr uint32_t kMsgComboGetCount = 0x0146;
constexpr uint32_t kMsgComboInsertString = 0x014A;
constexpr uint32_t kMsgComboResetContent = 0x014B;
constexpr uint32_t kMsgComboFindString = 0x014C;
constexpr uint32_t kMsgComboSelectString = 0x014D;
constexpr uint32_t kMsgComboSetCurSel = 0x014E;
constexpr uint32_t kMsgComboShowDropDown = 0x014F;
constexpr uint32_t kMsgComboGetDroppedState = 0x0157;
constexpr uint32_t kMsgComboFindStringExact = 0x0158;
constexpr uint32_t kNotifyComboSelChange = 1;  // CBN_SELCHANGE
// Combo box styles (CBS_): the low two bits are the kind.
constexpr uint32_t kComboSimple = 0x0001;
constexpr uint32_t kComboDropDown = 0x0002;
constexpr uint32_t kComboDropDownList = 0x0003;
constexpr uint32_t kComboAutoHScroll = 0x0040;
constexpr uint32_t kComboSort = 0x0100;
constexpr uint32_t kComboHasStrings = 0x0200;

constexpr uint32_t kVkSpace = 0x20;
constexpr uint32_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;

// Registers the classes "button" (group boxes, that take no input, push
// and default push buttons, check boxes and radio buttons), "Edit" (edit
// lines and texts), "tooltips_class32", "listbox", "combobox",
// "SysListView32", "SysHeader32" and "SysTreeView32"; true when they are
// registered, now or before.
bool ControlsRegisterClasses();

// A control's identifier, which its notifications to the parent carry
// (GWL_ID); 0 until set.
void ControlSetId(WndHandle control, uint16_t id);
uint16_t ControlId(WndHandle control);

// WM_COMMAND to the control's parent: the notification code and the
// control's identifier, the control as its sender.
void ControlNotify(WndHandle control, uint32_t code);

// The control of the parent with the identifier (GetDlgItem), 0 for none.
WndHandle ControlFindById(WndHandle parent, uint16_t id);
// The next visible, enabled child of the parent with the tab-stop style
// after the control, in creation order and round to the first
// (GetNextDlgTabItem forward); the control itself when there is no other.
WndHandle ControlNextTabStop(WndHandle parent, WndHandle control);
