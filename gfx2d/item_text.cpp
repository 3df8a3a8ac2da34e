/*
 * Asks a list or combo box for an item's length, reads the text into a buffer of that size and
 * pushes it as a script string.
 */
#include "item_text.h"

#include <algorithm>
#include <string>

#include "platform/controls/controls.h"
#include "plugin.h"

int PushItemText(Machine* m, WndHandle control, int32_t index, bool combo) {
  MachineInterface* k = Kernel();
  intptr_t length = index < 0 ? kListError
                              : WndSend(control, combo ? kMsgComboGetTextLength : kMsgListGetTextLength,
                                        static_cast<uintptr_t>(index), 0);
  if (length < 0) return k->StackPush(m, kNil) != 0 ? -1 : 0;
  // The extra byte takes the terminating zero the control writes.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  intptr_t got = WndSend(control, combo ? kMsgComboGetText : kMsgListGetText, static_cast<uintptr_t>(index),
                         reinterpret_cast<intptr_t>(text.data()));
  if (got < 0) return k->StackPush(m, kNil) != 0 ? -1 : 0;
  // Never pushes more than was measured, even if the second answer is larger.
  int32_t n = static_cast<int32_t>(std::min<intptr_t>(got, length));
  return k->StackPushBuffer(m, text.data(), n) != 0 ? -1 : 0;
}

int PushListBoxItemText(Machine* m, WndHandle list, int32_t index) { return PushItemText(m, list, index, false); }
