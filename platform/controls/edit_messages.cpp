/*
 * Answers the messages that need nothing but a const EditBuffer, so asking never changes the text
 * or the selection. The caller offers a message and then looks at *handled: true makes the return
 * value the answer, false leaves the message to the caller. In the queries about a line's start,
 * length or number, a negative index stands for the caret or the selection's start.
 */
#include "platform/controls/edit_messages.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/controls.h"

intptr_t EditBufferMessage(const EditBuffer& b, uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled) {
  // Narrowed to 32 signed bits, so that 0xFFFFFFFF arrives as -1 even where uintptr_t is wider.
  auto index = static_cast<int32_t>(wparam);
  *handled = true;
  switch (message) {
    case kMsgGetText: {
      // The room counts the terminator: with 0 there is no place for it, and the subtraction below
      // would wrap.
      if (wparam == 0 || lparam == 0) return 0;
      size_t n = std::min(b.size(), static_cast<size_t>(wparam) - 1);
      std::memcpy(reinterpret_cast<char*>(lparam), b.text().data(), n);
      reinterpret_cast<char*>(lparam)[n] = '\0';
      return static_cast<intptr_t>(n);
    }
    case kMsgGetTextLength: return static_cast<intptr_t>(b.size());
    case kMsgEditGetSelection: {
      auto start = static_cast<uint32_t>(b.SelectionStart()), end = static_cast<uint32_t>(b.SelectionEnd());
      if (wparam != 0) *reinterpret_cast<uint32_t*>(wparam) = start;
      if (lparam != 0) *reinterpret_cast<uint32_t*>(lparam) = end;
      // Start 3 and end 10 pack to 0xA0003. Each end keeps only 16 bits here; the two pointers
      // receive all 32.
      return static_cast<intptr_t>((start & 0xFFFF) | (end << 16));
    }
    case kMsgEditGetLineCount: return b.LineCount();
    case kMsgEditLineIndex: return b.LineStart(index < 0 ? b.LineFromChar(b.caret()) : index);
    case kMsgEditLineLength: {
      size_t at = index < 0 ? b.caret() : static_cast<size_t>(index);
      return static_cast<intptr_t>(b.Line(b.LineFromChar(std::min(at, b.size()))).size());
    }
    case kMsgEditLineFromChar:
      return b.LineFromChar(index < 0 ? b.SelectionStart() : std::min(static_cast<size_t>(index), b.size()));
    case kMsgEditGetLine: {
      char* buffer = reinterpret_cast<char*>(lparam);
      if (buffer == nullptr) return 0;
      uint32_t room = 0;
      // The room stands in the buffer's first bytes, so it is read before the text overwrites
      // them. No terminator is written: the caller goes by the count returned.
      std::memcpy(&room, buffer, sizeof(room));
      std::string_view text = b.Line(b.multiline() ? index : 0);
      size_t n = std::min<size_t>(room, text.size());
      if (n > 0) std::memcpy(buffer, text.data(), n);
      return static_cast<intptr_t>(n);
    }
    case kMsgEditGetLimitText: return static_cast<intptr_t>(b.limit());
    default: *handled = false; return 0;
  }
}
