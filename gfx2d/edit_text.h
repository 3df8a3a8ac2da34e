// Texts crossing between scripts and edit controls: scripts see LF line
// ends, the controls hold CR LF. Shared by text.pkg and the formatted texts.
#pragma once

#include <string>
#include <string_view>

#include "platform/messages/messages.h"

// Every LF written as CR LF, every other byte as it is, whole (a CR LF
// already there becomes CR CR LF).
std::string ConvertLfToCrLf(std::string_view text);
// The control's lines, each without its CR LF, joined by LF: the whole
// text, however long.
std::string ReadEditText(WndHandle control);
// The text with CR LF line ends as the control's text.
void WriteEditText(WndHandle control, std::string_view text);
// Line i of the control, at most 256 characters, without any CR; empty
// past the last line.
std::string ReadEditLine(WndHandle control, int line);
constexpr int kEditLineRoom = 256;
