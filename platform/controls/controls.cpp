/*
 * Registers the standard control classes and holds the helpers they share for identifiers,
 * notifications and walks over siblings. A control's identifier lives in its extra window words,
 * and ControlNotify packs it with a code into the command message for the parent. The searches by
 * identifier and tab stop go through the children oldest first, the order radio groups use too.
 */
#include "platform/controls/controls.h"

#include <strings.h>

#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_box.h"
#include "platform/controls/list_view.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/tree_view.h"
#include "platform/messages/window_state.h"

bool ControlsRegisterClasses() {
  // The static runs the registration once, on the first call.
  static const bool registered = [] {
    WndClassInfo info;
    info.name = kButtonClass;
    info.procedure = ButtonProc;
    info.style = kClassVRedraw | kClassHRedraw;
    info.background = 15;  // the button face
    info.extra_bytes = kControlExtraBytes;
    WndRegisterClassEx(info);
    WndClassInfo edit;
    edit.name = kEditClass;
    edit.procedure = EditProc;
    edit.style = kClassDoubleClicks;
    edit.background = 5;  // the window colour
    edit.extra_bytes = kControlExtraBytes;
    WndRegisterClassEx(edit);
    WndClassInfo tips;
    tips.name = kTooltipClass;
    tips.procedure = TooltipProc;
    tips.background = 24;  // the tooltips' background
    WndRegisterClassEx(tips);
    // info is reused from here on, so what is not set again carries over: the combo box, list view
    // and tree view take the list box's style, background and extra bytes, and the header changes
    // only the background.
    info.name = kListBoxClass;
    info.procedure = ListBoxProc;
    info.style = kClassDoubleClicks;
    info.background = 5;  // the window colour
    info.extra_bytes = kListExtraBytes;
    WndRegisterClassEx(info);
    info.name = kComboBoxClass;
    info.procedure = ComboBoxProc;
    WndRegisterClassEx(info);
    info.name = kListViewClass;
    info.procedure = ListViewProc;
    WndRegisterClassEx(info);
    info.name = kTreeViewClass;
    info.procedure = TreeViewProc;
    WndRegisterClassEx(info);
    info.name = kHeaderClass;
    info.procedure = HeaderProc;
    info.background = 15;
    WndRegisterClassEx(info);
    return true;
  }();
  return registered;
}

void ControlSetId(WndHandle control, uint16_t id) { WndSetWord(control, kControlWordId, id); }

uint16_t ControlId(WndHandle control) { return static_cast<uint16_t>(WndWord(control, kControlWordId)); }

void ControlNotify(WndHandle control, uint32_t code) {
  WndHandle parent = WndParent(control);
  if (parent != 0)
    WndSend(parent, kMsgCommand, (static_cast<uintptr_t>(code) << 16) | ControlId(control),
            static_cast<intptr_t>(control));
}

bool IsButtonWindow(WndHandle window) {
  // One byte more than the name needs, so a longer name such as "buttons" is not cut down to a
  // match.
  char name[sizeof(kButtonClass) + 1] = {};
  return WndGetClassName(window, name, sizeof(name)) > 0 && strcasecmp(name, kButtonClass) == 0;
}

std::vector<WndHandle> ChildrenInCreationOrder(WndHandle parent) {
  std::vector<WndHandle> children = WndChildren(parent);
  return {children.rbegin(), children.rend()};
}

WndHandle ControlFindById(WndHandle parent, uint16_t id) {
  if (parent == 0) return 0;
  // Only buttons are considered; of several with the same identifier the oldest is found.
  for (WndHandle child : ChildrenInCreationOrder(parent))
    if (IsButtonWindow(child) && ControlId(child) == id) return child;
  return 0;
}

WndHandle ControlNextTabStop(WndHandle parent, WndHandle control) {
  if (parent == 0) return control;
  std::vector<WndHandle> order = ChildrenInCreationOrder(parent);
  size_t at = 0;
  while (at < order.size() && order[at] != control) at++;
  for (size_t step = 1; step <= order.size(); step++) {
    // Wraps past the end: from place 2 of 4 the order is 3, 0, 1 and then the control itself,
    // which is skipped. Without children the loop never runs, so there is no division by zero.
    WndHandle next = order[(at + step) % order.size()];
    if (next != control && (WndStyle(next) & kStyleTabStop) != 0 && WndIsVisible(next) && WndIsEnabled(next))
      return next;
  }
  return control;
}
