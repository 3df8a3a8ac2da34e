// The class "SysTreeView32": items under items, each with a text and two
// images of the tree's image list, expanded and collapsed, selected and
// drop-highlighted; item handles are numbers of the layer, checked at every
// use and not reused soon. Notifications go to the parent as WM_NOTIFY.
#pragma once

#include <cstdint>

#include "platform/controls/list_view.h"
#include "platform/messages/messages.h"

constexpr char kTreeViewClass[] = "SysTreeView32";

// Styles (TVS_).
constexpr uint32_t kTreeHasButtons = 0x0001;
constexpr uint32_t kTreeHasLines = 0x0002;
constexpr uint32_t kTreeLinesAtRoot = 0x0004;

// Where an item goes (TVI_), and the relations of TVM_GETNEXTITEM (TVGN_).
constexpr uint32_t kTreeRoot = 0xFFFF0000u;
constexpr uint32_t kTreeFirst = 0xFFFF0001u;
constexpr uint32_t kTreeLast = 0xFFFF0002u;
constexpr uint32_t kTreeSort = 0xFFFF0003u;
constexpr uint32_t kTreeNextRoot = 0, kTreeNext = 1, kTreePrevious = 2, kTreeParent = 3, kTreeChild = 4,
                   kTreeDropHilite = 8, kTreeCaret = 9;
// TVM_EXPAND's actions.
constexpr uint32_t kTreeCollapse = 1, kTreeExpand = 2, kTreeToggle = 3;
// Item states (TVIS_).
constexpr uint32_t kTreeStateSelected = 0x02, kTreeStateDropHilited = 0x08, kTreeStateExpanded = 0x20;
// TVITEM's fields by mask (TVIF_).
constexpr uint32_t kTreeItemText = 0x01, kTreeItemImage = 0x02, kTreeItemState = 0x08, kTreeItemSelectedImage = 0x20;

struct TreeItem {
  uint32_t mask = 0;
  uint32_t item = 0;
  uint32_t state = 0, state_mask = 0;
  const char* text = nullptr;
  int32_t image = 0, selected_image = 0;
};
struct TreeInsert {
  uint32_t parent = 0;  // 0 or kTreeRoot: at the root
  uint32_t after = kTreeLast;
  TreeItem item;
};
// TVHITTESTINFO: a client point in, the item out (0 none).
struct TreeHit {
  int32_t x = 0, y = 0;
  uint32_t item = 0;
};
// NMTREEVIEW: the old and new items and the new item's state.
struct TreeNotify {
  NotifyHeader header;
  uint32_t action = 0;
  uint32_t old_item = 0, new_item = 0;
  uint32_t new_state = 0;
  int32_t x = 0, y = 0;
};
constexpr int32_t kNotifyTreeSelChanged = -402;
constexpr int32_t kNotifyTreeItemExpanded = -406;
constexpr int32_t kNotifyTreeBeginDrag = -407;

constexpr uint32_t kMsgTreeInsertItem = 0x1100;  // lparam TreeInsert*: the item or 0
constexpr uint32_t kMsgTreeDeleteItem = 0x1101;  // lparam item (kTreeRoot: all)
constexpr uint32_t kMsgTreeExpand = 0x1102;      // wparam action, lparam item
constexpr uint32_t kMsgTreeGetCount = 0x1105;
constexpr uint32_t kMsgTreeGetImageList = 0x1108;
constexpr uint32_t kMsgTreeSetImageList = 0x1109;  // lparam list: the old
constexpr uint32_t kMsgTreeGetNextItem = 0x110A;   // wparam relation, lparam item
constexpr uint32_t kMsgTreeSelectItem = 0x110B;    // wparam kTreeCaret or kTreeDropHilite, lparam item or 0
constexpr uint32_t kMsgTreeGetItem = 0x110C;       // lparam TreeItem*: false for an unknown item
constexpr uint32_t kMsgTreeSetItem = 0x110D;
constexpr uint32_t kMsgTreeHitTest = 0x1111;       // lparam TreeHit*: the item
constexpr uint32_t kMsgTreeGetItemState = 0x1127;  // wparam item, lparam mask

intptr_t TreeViewProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
