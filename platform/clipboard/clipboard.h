// The clipboard's text, shared by the controls that cut, copy and paste.
// Loop's thread.
#pragma once

#include <string>

// Replaces the clipboard's content with the text (code page 1252); false
// when the display refuses it.
bool ClipboardSetText(const std::string& text);
// The clipboard's text in code page 1252; false when it holds none.
bool ClipboardGetText(std::string* text);
