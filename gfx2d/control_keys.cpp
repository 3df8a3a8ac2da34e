/*
 * Gives Enter and Tab their dialog behaviour in script windows. Both functions find the script
 * object from its window handle and type, then let the creation flags in its record decide whether
 * to act.
 */
#include "control_keys.h"

#include "control_record.h"
#include "handle_block.h"
#include "platform/controls/controls.h"
#include "platform/messages/dialogs.h"
#include "platform/messages/window_state.h"
#include "reflexes.h"
#include "window_flags.h"

void PressDefaultButton(Machine* m, WndHandle window) {
  Value object = ObjectValueOf(m, TypeWindow2D, window);
  if (object == kNil || (RecordWord(m, object, WindowFlags) & WN_DIALOG) == 0) return;
  // The low 16 bits of the reply hold the identifier; 0 means there is no default button.
  uint16_t id = static_cast<uint16_t>(WndSend(window, kMsgDialogGetDefaultId, 0, 0) & 0xFFFF);
  if (id == 0) return;
  WndSend(window, kMsgCommand, (static_cast<uintptr_t>(kNotifyButtonClicked) << 16) | id,
          static_cast<intptr_t>(ControlFindById(window, id)));
}

void TabToNextControl(Machine* m, WndHandle control, ObjectType2D type) {
  int32_t flag = 0;
  switch (type) {
    case TypeListBox2D: flag = 16; break;  // LB_TABFOCUS
    case TypeCheck2D: flag = 1; break;     // CH_TABFOCUS
    case TypeButton2D: flag = 2; break;    // PB_TABFOCUS
    case TypeText2D: flag = 2048; break;   // ET_TABFOCUS
    case TypeComboBox2D: flag = 8; break;  // CB_TABFOCUS
    default: return;
  }
  Value object = ObjectValueOf(m, type, control);
  // Each family has its own tab bit, so the type must be the control's real one: 2 asks for tab
  // focus on a button but not on a check box.
  if (object == kNil || (RecordWord(m, object, kControlFlagsWord) & flag) == 0) return;
  WndHandle next = ControlNextTabStop(WndParent(control), control);
  if (next != 0) WndSetFocus(next);
}
