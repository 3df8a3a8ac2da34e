// The MCI window class: a window that opens a media file by name and plays
// it, answering the MCI window messages (message numbers, modes, time
// formats and error numbers keep their Win32 values). Pictures are scaled
// from the source rectangle into the destination rectangle of its client
// pixels; with the notify-mode flag, each change of mode is posted to the
// parent as kMciWndNotifyMode (wparam the window, lparam the mode).
// Rectangles and texts travel as address-table handles (of a Rect, of a
// NUL-ended text, of a buffer of wparam bytes). Everything runs on the
// loop's thread.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

constexpr char kMciWindowClass[] = "MCIWndClass";

// MCIWndCreate's flags.
constexpr uint32_t kMciWndNoAutoSizeWindow = 0x0001;
constexpr uint32_t kMciWndNoPlaybar = 0x0002;
constexpr uint32_t kMciWndNoAutoSizeMovie = 0x0004;
constexpr uint32_t kMciWndNoMenu = 0x0008;
constexpr uint32_t kMciWndNotifyModeFlag = 0x0100;
constexpr uint32_t kMciWndNoErrorDialog = 0x4000;
constexpr uint32_t kMciWndNoOpen = 0x8000;

// Commands: lparam a position where one is taken.
constexpr uint32_t kMciClose = 0x0804;
constexpr uint32_t kMciPlay = 0x0806;
constexpr uint32_t kMciSeek = 0x0807;  // lparam -1 the start, -2 the end
constexpr uint32_t kMciStop = 0x0808;
constexpr uint32_t kMciPause = 0x0809;
constexpr uint32_t kMciStep = 0x080E;  // lparam steps (frames)
constexpr int32_t kMciSeekStart = -1;
constexpr int32_t kMciSeekEnd = -2;

constexpr uint32_t kMciWndGetPosition = kMsgUser + 102;
constexpr uint32_t kMciWndGetStart = kMsgUser + 103;
constexpr uint32_t kMciWndGetLength = kMsgUser + 104;
constexpr uint32_t kMciWndGetEnd = kMsgUser + 105;
constexpr uint32_t kMciWndGetMode = kMsgUser + 106;  // wparam, lparam: a buffer for its name, or 0
constexpr uint32_t kMciWndEject = kMsgUser + 107;
constexpr uint32_t kMciWndSetZoom = kMsgUser + 108;  // lparam per cent
constexpr uint32_t kMciWndGetZoom = kMsgUser + 109;
constexpr uint32_t kMciWndSetVolume = kMsgUser + 110;  // lparam per mille
constexpr uint32_t kMciWndGetVolume = kMsgUser + 111;
constexpr uint32_t kMciWndSetSpeed = kMsgUser + 112;  // lparam per mille
constexpr uint32_t kMciWndGetSpeed = kMsgUser + 113;
constexpr uint32_t kMciWndSetRepeat = kMsgUser + 114;  // lparam 0 or 1
constexpr uint32_t kMciWndGetRepeat = kMsgUser + 115;
constexpr uint32_t kMciWndSetTimeFormat = kMsgUser + 119;  // lparam a text
constexpr uint32_t kMciWndGetTimeFormat = kMsgUser + 120;  // wparam, lparam: a buffer, or 0
constexpr uint32_t kMciWndPlayFrom = kMsgUser + 122;
constexpr uint32_t kMciWndPlayTo = kMsgUser + 123;
constexpr uint32_t kMciWndGetError = kMsgUser + 128;  // wparam, lparam: a buffer for its text, or 0
constexpr uint32_t kMciWndPlayReverse = kMsgUser + 139;
constexpr uint32_t kMciWndGetSource = kMsgUser + 140;  // lparam a Rect
constexpr uint32_t kMciWndPutSource = kMsgUser + 141;
constexpr uint32_t kMciWndGetDest = kMsgUser + 142;
constexpr uint32_t kMciWndPutDest = kMsgUser + 143;
constexpr uint32_t kMciWndCanPlay = kMsgUser + 144;
constexpr uint32_t kMciWndCanEject = kMsgUser + 148;
constexpr uint32_t kMciWndOpen = kMsgUser + 153;  // lparam a name
constexpr uint32_t kMciWndNotifyMode = kMsgUser + 200;

constexpr int32_t kMciModeNotReady = 524;
constexpr int32_t kMciModeStop = 525;
constexpr int32_t kMciModePlay = 526;
constexpr int32_t kMciModeSeek = 528;
constexpr int32_t kMciModePause = 529;
constexpr int32_t kMciModeOpen = 530;

constexpr int32_t kMciFormatMilliseconds = 0;
constexpr int32_t kMciFormatFrames = 3;
constexpr int32_t kMciFormatBytes = 8;
constexpr int32_t kMciFormatSamples = 9;
constexpr int32_t kMciFormatTracks = 10;

constexpr int32_t kMciErrUnsupported = 274;
constexpr int32_t kMciErrFileNotFound = 275;
constexpr int32_t kMciErrNotReady = 276;  // nothing open
constexpr int32_t kMciErrBadTimeFormat = 293;
constexpr int32_t kMciErrInvalidFile = 304;
constexpr int32_t kMciErrDeviceNotInstalled = 306;

// A window of the class (registered on first use) under the parent (a
// child with a border, shown; a top-level window without a parent) that
// opens the name: a file's path, or a device type (no MCI devices exist
// here, so a device opens nothing). The window stays when the open fails:
// kMciWndGetError tells why. 0 when no window is made.
WndHandle MciWndCreate(WndHandle parent, uint32_t flags, const char* name);
