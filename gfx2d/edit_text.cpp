/*
 * Moves text between edit controls, which break lines with CR LF, and scripts, which use a bare
 * LF. WriteEditText adds the CR, and ReadEditText and ReadEditLine take it out again, all through
 * messages to the control.
 */
#include "edit_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/controls/controls.h"
#include "platform/messages/window_state.h"

namespace {

// The line's characters, at most room of them.
std::string GetLine(WndHandle control, int line, uint32_t room) {
  // At least four bytes, so that the room count fits even for an empty line.
  std::string buffer(std::max<size_t>(room, sizeof(room)), '\0');
  // The control finds the buffer's capacity in its first bytes, then writes the characters over
  // it.
  std::memcpy(buffer.data(), &room, sizeof(room));
  intptr_t n =
      WndSend(control, kMsgEditGetLine, static_cast<uintptr_t>(line), reinterpret_cast<intptr_t>(buffer.data()));
  buffer.resize(n > 0 ? std::min(static_cast<size_t>(n), static_cast<size_t>(room)) : 0);
  return buffer;
}

}  // namespace

std::string ConvertLfToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string ReadEditText(WndHandle control) {
  std::string out;
  // A multi-line control gives its whole text in one message; its lines
  // break at CR LF and nowhere else.
  if ((WndStyle(control) & kEditMultiline) != 0) {
    intptr_t length = WndSend(control, kMsgGetTextLength, 0, 0);
    // One more for the terminating NUL, which the size sent below includes.
    std::string text(static_cast<size_t>(std::max<intptr_t>(length, 0)) + 1, '\0');
    intptr_t n = WndSend(control, kMsgGetText, text.size(), reinterpret_cast<intptr_t>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<intptr_t>(n, 0, length)));
    out.reserve(text.size());
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (size_t i = 0; i < text.size(); i++)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
  }
  auto lines = static_cast<int>(WndSend(control, kMsgEditGetLineCount, 0, 0));
  for (int i = 0; i < lines; i++) {
    intptr_t start = WndSend(control, kMsgEditLineIndex, static_cast<uintptr_t>(i), 0);
    // A negative start means the control has no such line, which then counts as empty.
    intptr_t length = start < 0 ? 0 : WndSend(control, kMsgEditLineLength, static_cast<uintptr_t>(start), 0);
    std::string line = GetLine(control, i, static_cast<uint32_t>(std::max<intptr_t>(length, 0)));
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
    out += line;
    if (i + 1 < lines) out += '\n';
  }
  return out;
}

void WriteEditText(WndHandle control, std::string_view text) {
  std::string converted = ConvertLfToCrLf(text);
  // The message takes a NUL-terminated string, which a string_view does not promise; the converted
  // copy does.
  WndSend(control, kMsgSetText, 0, reinterpret_cast<intptr_t>(converted.c_str()));
}

std::string ReadEditLine(WndHandle control, int line) {
  // A line longer than kEditLineRoom is cut there.
  std::string text = GetLine(control, line, kEditLineRoom);
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}
