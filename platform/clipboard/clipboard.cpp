/*
 * Moves text between the program's Windows-1252 strings and the UTF-8 system clipboard through
 * SDL. Without a display, a process-wide holder stands in and keeps the bytes unconverted, with
 * their line ends. Text being set is cut at its first NUL in both cases.
 */
#include "platform/clipboard/clipboard.h"

#include <SDL.h>

#include "platform/display/window.h"
#include "platform/messages/codepage.h"

namespace {

// The process's clipboard when there is no display.
struct Held {
  std::string text;
  bool any = false;
};
Held& Headless() {
  static Held held;
  return held;
}

std::string UntilNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

bool ClipboardSetText(const std::string& text) {
  std::string bytes = UntilNul(text);
  if (!DisplayPresent()) {
    Headless() = {bytes, true};
    return true;
  }
  // Other programs on X expect LF line ends.
  std::string lines;
  lines.reserve(bytes.size());
  // Drops a CR only where an LF follows: "a\r\nb" becomes "a\nb", and a lone CR stays.
  for (size_t i = 0; i < bytes.size(); i++)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) lines += bytes[i];
  return SDL_SetClipboardText(Utf8FromCp1252(lines).c_str()) == 0;
}

bool ClipboardGetText(std::string* text) {
  if (!DisplayPresent()) {
    *text = Headless().text;
    // Tells an empty text that was set from none set yet.
    return Headless().any;
  }
  if (SDL_HasClipboardText() != SDL_TRUE) return false;
  char* utf8 = SDL_GetClipboardText();
  if (utf8 == nullptr) return false;
  *text = Cp1252FromUtf8(utf8);
  SDL_free(utf8);
  return true;
}
