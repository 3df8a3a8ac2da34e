// wtree.pkg: tree views with items and their images, expansion and
// selection reflexes, right and double clicks, menus over a tree, and the
// drag of an item onto another, drawn with its image.
#include "tree_package.h"

#include <string>

#include "control_create.h"
#include "control_record.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "listtab_package.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/controls/image_list.h"
#include "platform/controls/tree_view.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

// Creation flags of _CRtree, one bit each, so they add up: 5 is a border with a horizontal scroll
// bar.
constexpr int32_t TV_BORDER = 1, TV_DOWN = 2, TV_HSCROLL = 4, TV_VSCROLL = 8, TV_BUTTON = 16;
constexpr int32_t TREE_INSERT_FIRST = 1, TREE_INSERT_SORT = 2;
// Word 6 of a tree's record holds the item being dragged; 0 means that no drag is going on.
constexpr int32_t kTreeRecordWords = 7, kDraggedWord = 6;
constexpr int32_t kLabelSize = 33000;

// The tree class's own window procedure, filled in by SubclassControl and shared by all trees;
// TreeSubclassProc hands messages on to it.
WndProc tree_class_proc = nullptr;

// A value of another kind gives 0, which callers use as their test for a usable tree.
WndHandle TreeOf(Machine* m, Value tree) { return HandleKind(m, tree) == Kind2DTree ? ObjectWindow(m, tree) : 0; }
// An item argument: nil and 0 are no item.
uint32_t ItemOf(const NativeArgs& a, int32_t i) { return a.Nil(i) ? 0 : static_cast<uint32_t>(a.Int(i)); }
Value ItemValue(uint32_t item) { return item == 0 ? kNil : IntValue(static_cast<int32_t>(item)); }
// Asks the control itself, since scripts hold plain item numbers that may outlive their items.
// Item 0 is refused without sending a message.
bool ItemExists(WndHandle tree, uint32_t item) {
  TreeItem ti;
  ti.item = item;
  return item != 0 && WndSend(tree, kMsgTreeGetItem, 0, reinterpret_cast<intptr_t>(&ti)) != 0;
}

// The record word 6 of the tree's object, 0 without one.
uint32_t Dragged(Machine* m, WndHandle tree) {
  Value object = ObjectValueOf(m, TypeTree2D, tree);
  return object == kNil ? 0 : static_cast<uint32_t>(RecordWord(m, object, kDraggedWord));
}
// Does nothing when the window has no tree object, just as Dragged then reads 0.
void SetDragged(Machine* m, WndHandle tree, uint32_t item) {
  Value object = ObjectValueOf(m, TypeTree2D, tree);
  if (object != kNil) SetRecordWord(m, object, kDraggedWord, static_cast<int32_t>(item));
}

// The pointer relative to the tree's window rectangle.
void PointerInTree(WndHandle tree, int* x, int* y) {
  // The drag image functions take positions from the window's corner, borders included, not from
  // its client area.
  InputPointerPosition(x, y);
  Rect r = WndWindowRect(tree);
  *x -= r.left;
  *y -= r.top;
}

// The point is packed as in mouse messages, x in the low 16 bits and y in the high ones:
// 0x00140032 is x 50, y 20.
uint32_t ItemAt(WndHandle tree, int32_t lparam) {
  TreeHit hit;
  hit.x = lparam & 0xFFFF;
  hit.y = (lparam >> 16) & 0xFFFF;
  return static_cast<uint32_t>(WndSend(tree, kMsgTreeHitTest, 0, reinterpret_cast<intptr_t>(&hit)));
}

// Runs on each mouse move over the tree and returns at once when nothing is dragged. Otherwise the
// drag goes on while the left button is down, and ends without a reflex when the item has gone or
// the button is already up.
void MoveTreeDrag(Machine* m, WndHandle tree, uint32_t keys) {
  uint32_t dragged = Dragged(m, tree);
  if (dragged == 0) return;
  if (!ItemExists(tree, dragged)) {
    // The item went during the drag: it ends without a reflex.
    ImageListEndDrag();
    SetDragged(m, tree, 0);
    return;
  }
  if ((keys & kKeyLeftButton) != 0) {
    int x = 0, y = 0;
    PointerInTree(tree, &x, &y);
    WndSend(tree, kMsgTreeSelectItem, kTreeCaret, dragged);
    WndUpdate(tree);
    // The image is taken off the window before it moves and shown again at the new place.
    ImageListDragLeave(tree);
    if (!ImageListDragMove(x, y)) Log2D(LogInfo, "(DBG) CheckDragAndDropMove failed\n");
    ImageListDragEnter(tree, x, y);
  } else {
    // The release was not seen.
    ImageListDragLeave(tree);
    ImageListEndDrag();
    SetDragged(m, tree, 0);
  }
  // The word is read again because the branch above may have cleared it: during a drag this
  // selects the dragged item, after a missed release it passes 0, which leaves nothing selected.
  WndSend(tree, kMsgTreeSelectItem, kTreeCaret, Dragged(m, tree));
  WndUpdate(tree);
}

// The button release is the only way a drag leads to reflex 2, which gets the dragged item and the
// item under the pointer.
void EndTreeDrag(Machine* m, WndHandle tree, int32_t lparam) {
  uint32_t dragged = Dragged(m, tree);
  if (dragged == 0) return;
  // Cleared before the reflex runs, so that mouse messages handled while the script works find no
  // drag in progress.
  SetDragged(m, tree, 0);
  ImageListEndDrag();
  WndUpdate(tree);
  if (!ItemExists(tree, dragged)) return;
  RunReflex(m, TypeTree2D, tree, 2, {static_cast<int32_t>(dragged), static_cast<int32_t>(ItemAt(tree, lparam))});
  // The script may have destroyed the tree in its reflex.
  if (WndExists(tree)) {
    WndInvalidate(tree, nullptr, false);
    WndUpdate(tree);
  }
}

// Reflex 3 or 5 with the item under the point (nil for none), x, y and,
// for the right click, the button.
void FireTreeClick(Machine* m, WndHandle tree, int32_t reflex, int32_t lparam) {
  // A non-zero result means there is no call to make, so nothing is pushed.
  if (ReflexStart(m, TypeTree2D, tree, reflex) != 0) return;
  MachineInterface* k = Kernel();
  uint32_t item = ItemAt(tree, lparam);
  if (k->StackPush(m, ItemValue(item)) != 0 || k->StackPush(m, IntValue(lparam & 0xFFFF)) != 0 ||
      k->StackPush(m, IntValue((lparam >> 16) & 0xFFFF)) != 0)
    return;
  // The count given to ReflexCall must match the values pushed: item, x, y and button 2 for the
  // right click, and only the first three for the double click.
  if (reflex == 3) {
    if (k->StackPush(m, IntValue(2)) != 0) return;
    k->ReflexCall(m, 4);
    return;
  }
  k->ReflexCall(m, 3);
}

// Script reactions come first, then the message goes on to the class procedure, so the tree still
// behaves as usual. Without a machine the messages just pass through.
intptr_t TreeSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  int32_t point = static_cast<int32_t>(lparam);
  if (m != nullptr) {
    switch (message) {
      // A command from a control carries its window in lparam; one from a menu has 0 there and the
      // item's identifier in the low 16 bits of wparam.
      case kMsgCommand:
        // A menu shown over the tree: the command goes to its item.
        if (lparam == 0) RunReflex(m, TypeMenuItem2D, wparam & 0xFFFF, 0);
        DeadTest(208);
        break;
      case kMsgMouseMove:
        MoveTreeDrag(m, w, static_cast<uint32_t>(wparam));
        DeadTest(211);
        break;
      case kMsgLButtonUp:
        EndTreeDrag(m, w, point);
        DeadTest(209);
        break;
      case kMsgLButtonDblClk:
        FireTreeClick(m, w, 5, point);
        DeadTest(213);
        break;
      case kMsgRButtonDown:
        FireTreeClick(m, w, 3, point);
        DeadTest(210);
        break;
      default: break;
    }
  }
  // A reflex above may have destroyed this window, and then the class procedure must not be called
  // for it.
  if (!WndExists(w)) return 0;
  return CallClass(tree_class_proc, w, message, wparam, lparam);
}

// fun [Chn ObjWin I I I I I] ObjTree
int Native__CRtree(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 7);
  if (a.Nil(1)) {
    Log2D(LogInfo, "_CRtree : Parent is NIL\n");
    return a.Answer(kNil);
  }
  WndHandle parent = static_cast<WndHandle>(RecordWord(m, a[1], WindowHandle));
  int32_t flags = a.Int(6);
  // In record order: x, y, width, height, flags, then two words that start at 0, the last of them
  // the dragged item.
  const int32_t words[] = {a.Int(2), a.Int(3), a.Int(4), a.Int(5), flags, 0, 0};
  // Failure here returns -1 to the machine, where a missing parent is answered with nil.
  if (PushHandleBlock(m, Kind2DTree, kTreeRecordWords) != 0) {
    Log2D(LogDebug, "_create_edit_text : Error in alloc ULVEK Memory\n");
    return -1;
  }
  Value block = k->StackPeek(m, 0);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, IntValue(0));
  // The record is filled before the window exists; the window's handle is added once creation has
  // succeeded.
  for (int32_t i = 0; i < kTreeRecordWords; i++) SetRecordWord(m, block, i, words[i]);
  ControlsRegisterClasses();
  WndCreateInfo info;
  info.class_name = kTreeViewClass;
  info.text = "";
  // Lines between items are always drawn; the flags only add to this.
  info.style = kStyleChild | kStyleVisible | kTreeHasLines;
  if ((flags & TV_BORDER) != 0) info.style |= kStyleBorder;
  if ((flags & TV_HSCROLL) != 0) info.style |= kStyleHScroll;
  if ((flags & TV_VSCROLL) != 0) info.style |= kStyleVScroll;
  // Buttons need lines at the root as well, or top-level items would show none.
  if ((flags & TV_BUTTON) != 0) info.style |= kTreeHasButtons | kTreeLinesAtRoot;
  if ((flags & TV_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  info.x = words[0], info.y = words[1], info.width = words[2], info.height = words[3];
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  // The block is already on the stack at this point, so a failed creation has to drop it too.
  if (window == 0)
    return DropControlBlock(m, a, LogInfo, "_CRtree : Error in creating the WIN95 Object - Check the values\n");
  SetRecordWord(m, k->StackPeek(m, 0), kControlWindowWord, static_cast<int32_t>(window));
  // Done after creation, so messages sent while the window is being created do not pass through
  // TreeSubclassProc.
  SubclassControl(window, TreeSubclassProc, &tree_class_proc);
  // The arguments lie under the block now.
  return ShowControlObject(m, a, NativeArgs(m, 8)[0], TypeTree2D, window, parent);
}

// fun [ObjTree ObjTreeItem I S] ObjTreeItem
int Native__ADDtreeChild(Machine* m) {
  NativeArgs a(m, 4);
  WndHandle w = TreeOf(m, a[0]);
  // Without a tree the answer is -1, while a refused insertion answers 0. Other natives here
  // accept -1 as "no item" too.
  if (w == 0) return a.Answer(IntValue(-1));
  // The insertion structure points into this string, so it must live until the message has been
  // sent.
  std::string text = StringCut(m, a[3], kLabelSize);
  int32_t mode = a.Int(2);
  TreeInsert in;
  in.parent = ItemOf(a, 1);
  // First wins over sort: mode 3 inserts first, mode 2 sorts, and mode 0 appends.
  in.after = (mode & TREE_INSERT_FIRST) != 0 ? kTreeFirst : (mode & TREE_INSERT_SORT) != 0 ? kTreeSort : kTreeLast;
  in.item.mask = a.Nil(3) ? 0 : kTreeItemText;
  in.item.text = text.c_str();
  // Parent 0 inserts at the root. A parent that no longer exists gives 0 without asking the
  // control to insert.
  uint32_t item = in.parent != 0 && !ItemExists(w, in.parent)
                      ? 0
                      : static_cast<uint32_t>(WndSend(w, kMsgTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
  WndUpdate(w);
  return a.Answer(IntValue(static_cast<int32_t>(item)));
}

// fun [ObjTree ObjBitmapList] ObjTree
int Native__SETtreeBitmaps(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TreeOf(m, a[0]);
  if (w != 0 && HandleKind(m, a[1]) == Kind2DBitmapList) {
    // Word 0 of the bitmap list's record is the image list handed to the control. The list is also
    // stored in the tree's block, which keeps it reachable from the tree.
    WndSend(w, kMsgTreeSetImageList, 0, RecordWord(m, a[1], 0));
    Kernel()->BlockSetField(m, RefBlock(a[0]), Handle2DSource, a[1]);
  }
  return a.Answer(a[0]);
}

// fun [ObjTree ObjTreeItem BitmapIndex BitmapIndex] ObjTree
int Native__SETtreeItemBitmap(Machine* m) {
  NativeArgs a(m, 4);
  // This check and the two after it log and answer the tree argument unchanged, so a script cannot
  // tell a refusal from the result.
  if (a.Nil(2) || a.Nil(3) || a.Int(2) < 0 || a.Int(3) < 0) {
    Log2D(LogDebug, "(ERROR) _SETtreeItemBitmap : Index is outside the list.\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(0)) {
    Log2D(LogDebug, "(ERROR) _SETtreeItemBitmap : ObjTree is NIL.\n");
    return a.Answer(a[0]);
  }
  // -1 is what _ADDtreeChild answers when it has no tree.
  if (a.Nil(1) || a.Int(1) == -1) {
    Log2D(LogDebug, "(ERROR) _SETtreeItemBitmap : ObjTreeItem is NIL\n");
    return a.Answer(a[0]);
  }
  WndHandle w = TreeOf(m, a[0]);
  TreeItem ti;
  // Only the two images are named in the mask, so the label stays as it is.
  ti.mask = kTreeItemImage | kTreeItemSelectedImage;
  ti.item = ItemOf(a, 1);
  ti.image = a.Int(2);
  ti.selected_image = a.Int(3);
  WndSend(w, kMsgTreeSetItem, 0, reinterpret_cast<intptr_t>(&ti));
  WndUpdate(w);
  return a.Answer(a[0]);
}

// The item in the relation to the argument item (the root's for nil).
int Related(Machine* m, uint32_t relation) {
  // With nil or 0 as item the relation is ignored and the first root item is found. A script can
  // therefore walk a whole tree: start with nil, go down with _GETtreeChild and sideways with
  // _GETtreeBrother, until nil comes back.
  NativeArgs a(m, 2);
  WndHandle w = TreeOf(m, a[0]);
  if (w == 0) return a.Answer(kNil);
  uint32_t item = ItemOf(a, 1);
  // An item that has been deleted gives 0, and so nil, instead of being passed to the control.
  uint32_t found = item == 0             ? static_cast<uint32_t>(WndSend(w, kMsgTreeGetNextItem, kTreeNextRoot, 0))
                   : ItemExists(w, item) ? static_cast<uint32_t>(WndSend(w, kMsgTreeGetNextItem, relation, item))
                                         : 0;
  return a.Answer(ItemValue(found));
}

int Native__GETtreeChild(Machine* m) { return Related(m, kTreeChild); }
int Native__GETtreeBrother(Machine* m) { return Related(m, kTreeNext); }

// fun [ObjTree ObjTreeItem S] ObjTree
int Native__SETtreeItemLabel(Machine* m) {
  NativeArgs a(m, 3);
  WndHandle w = TreeOf(m, a[0]);
  if (w == 0 || a.Nil(1)) {
    Log2D(LogInfo, "(ERROR) _SETtreeItemLabel : tree or treeItem is NIL\n");
    return a.Answer(a[0]);
  }
  std::string text = StringCut(m, a[2], kLabelSize);
  TreeItem ti;
  ti.mask = kTreeItemText;
  ti.item = ItemOf(a, 1);
  // A nil string goes in as a null pointer with the text mask still set, whereas _ADDtreeChild
  // leaves the mask out.
  ti.text = a.Nil(2) ? nullptr : text.c_str();
  WndSend(w, kMsgTreeSetItem, 0, reinterpret_cast<intptr_t>(&ti));
  WndUpdate(w);
  return a.Answer(a[0]);
}

// fun [ObjTree ObjTreeItem I] ObjTree
int Native__SETtreeItemState(Machine* m) {
  NativeArgs a(m, 3);
  WndHandle w = TreeOf(m, a[0]);
  if (w != 0 && !a.Nil(1)) {
    // Only an explicit 0 collapses; nil and any other number expand.
    bool collapse = !a.Nil(2) && a.Int(2) == 0;
    WndSend(w, kMsgTreeExpand, collapse ? kTreeCollapse : kTreeExpand, ItemOf(a, 1));
    WndUpdate(w);
  }
  return a.Answer(a[0]);
}

// fun [ObjTree ObjTreeItem] I
int Native__GETtreeItemState(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TreeOf(m, a[0]);
  // Nil means that there is no such item, which a script can tell from 0 for a collapsed one.
  if (w == 0 || a.Nil(1) || !ItemExists(w, ItemOf(a, 1))) return a.Answer(kNil);
  intptr_t state = WndSend(w, kMsgTreeGetItemState, ItemOf(a, 1), kTreeStateExpanded);
  return a.Answer(IntValue(state != 0 ? 1 : 0));
}

// fun [ObjTree ObjTreeItem] ObjTree
int Native__SELtreeItem(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TreeOf(m, a[0]);
  if (w == 0 || a.Nil(1) || a.Int(1) == -1 || !ItemExists(w, ItemOf(a, 1))) return a.Answer(kNil);
  // The item becomes both the selected one and the one highlighted as a drop target.
  WndSend(w, kMsgTreeSelectItem, kTreeCaret, ItemOf(a, 1));
  WndSend(w, kMsgTreeSelectItem, kTreeDropHilite, ItemOf(a, 1));
  return a.Answer(a[0]);
}

// fun [ObjTree ObjTreeItem] ObjTree
int Native__DStreeItem(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = TreeOf(m, a[0]);
  if (w != 0 && !a.Nil(1) && ItemOf(a, 1) != 0 && ItemExists(w, ItemOf(a, 1))) {
    WndSend(w, kMsgTreeDeleteItem, 0, ItemOf(a, 1));
    // Deleting an item takes its descendants along, so the dragged item may be gone without being
    // the one named. That is why its existence is tested and not its number.
    if (uint32_t dragged = Dragged(m, w); dragged != 0 && !ItemExists(w, dragged)) {
      ImageListEndDrag();
      SetDragged(m, w, 0);
    }
  }
  return a.Answer(a[0]);
}

int Native__DStree(Machine* m) {
  NativeArgs a(m, 1);
  if (WndHandle w = TreeOf(m, a[0]); w != 0) {
    // The drag image is ended while the window still exists. The word needs no clearing, as the
    // object is destroyed next.
    if (Dragged(m, w) != 0) ImageListEndDrag();
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeTree2D), static_cast<int32_t>(w));
    // A kernel error is passed on as it is; otherwise the answer is 0, also when the argument was
    // not a tree.
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// The numbers passed in below must agree with those used when firing: 0 in TreeExpanded, 1 in
// TreeSelected, 2 in EndTreeDrag, 3 and 5 in FireTreeClick. The three script arguments are left on
// the stack for the kernel.
int SetTreeReflex(Machine* m, int32_t reflex) {
  return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeTree2D), reflex);
}
int Native__CBtreeExpand(Machine* m) { return SetTreeReflex(m, 0); }
int Native__CBtreeSelect(Machine* m) { return SetTreeReflex(m, 1); }
int Native__CBtreeDrag(Machine* m) { return SetTreeReflex(m, 2); }
int Native__CBtreeRClick(Machine* m) { return SetTreeReflex(m, 3); }
int Native__CBtreeUnclick(Machine* m) { return SetTreeReflex(m, 4); }
int Native__CBtreeDClick(Machine* m) { return SetTreeReflex(m, 5); }

// Each row gives the script name, the argument count, the function and the script type. For the
// natives above, the count must equal the one given to NativeArgs, or arguments would be read from
// the wrong places. The last rows reuse window and tab natives under names of this package.
const NativeRecord kTreePackage[] = {
    {"_CRtree", 7, Native__CRtree, "fun [ Chn ObjWin I I I I I ] ObjTree"},
    {"_ADDtreeChild", 4, Native__ADDtreeChild, "fun [ ObjTree ObjTreeItem I S ] ObjTreeItem"},
    {"_SETtreeBitmaps", 2, Native__SETtreeBitmaps, "fun [ ObjTree ObjBitmapList ] ObjTree"},
    {"_SETtreeItemBitmap", 4, Native__SETtreeItemBitmap, "fun [ ObjTree ObjTreeItem BitmapIndex BitmapIndex] ObjTree"},
    {"_GETtreeChild", 2, Native__GETtreeChild, "fun [ ObjTree ObjTreeItem ] ObjTreeItem"},
    {"_GETtreeBrother", 2, Native__GETtreeBrother, "fun [ ObjTree ObjTreeItem ] ObjTreeItem"},
    {"_SETtreeItemLabel", 3, Native__SETtreeItemLabel, "fun [ ObjTree ObjTreeItem S ] ObjTree"},
    {"_SETtreeItemState", 3, Native__SETtreeItemState, "fun [ ObjTree ObjTreeItem I ] ObjTree"},
    {"_GETtreeItemState", 2, Native__GETtreeItemState, "fun [ ObjTree ObjTreeItem ] I"},
    {"_SELtreeItem", 2, Native__SELtreeItem, "fun [ObjTree ObjTreeItem] ObjTree"},
    {"_DStreeItem", 2, Native__DStreeItem, "fun [ObjTree ObjTreeItem] ObjTree"},
    {"_DStree", 1, Native__DStree, "fun [ObjTree] I"},
    {"_CBtreeExpand", 3, Native__CBtreeExpand, "fun [ ObjTree fun [ObjTree u0 ObjTreeItem I]u1 u0] ObjTree"},
    {"_CBtreeSelect", 3, Native__CBtreeSelect, "fun [ ObjTree fun [ObjTree u0 ObjTreeItem]u1 u0]ObjTree"},
    {"_CBtreeDrag", 3, Native__CBtreeDrag, "fun [ObjTree fun [ObjTree u0 ObjTreeItem ObjTreeItem] u1 u0]ObjTree"},
    {"_CBtreeRClick", 3, Native__CBtreeRClick, "fun [ObjTree fun[ObjTree u0 ObjTreeItem I I I] u1 u0] ObjTree"},
    {"_CBtreeUnclick", 3, Native__CBtreeUnclick, "fun [ObjTree fun[ObjTree u0 I I I] u1 u0 ] ObjTree"},
    {"_CBtreeDClick", 3, Native__CBtreeDClick, "fun [ObjTree fun[ObjTree u0 ObjTreeItem I I] u1 u0] ObjTree"},
    {"_GETtreeSizePosition", 1, Native__GETwindowExSizePosition, "fun [ObjTree] [I I I I]"},
    {"_GETtreePositionSize", 1, Native__GETwindowExPositionSize, "fun [ObjTree] [I I I I]"},
    {"_SIZEtree", 5, Native__SIZEwindow, "fun [ObjTree I I I I] ObjTree"},
    {"_POSITIONtree", 5, Native__POSITIONwindow, "fun [ObjTree I I I I] ObjTree"},
    {"_ENtree", 2, Native__ENwindow, "fun [ObjTree I] ObjTree"},
    {"_SELlistTabItem", 2, Native__SELlistTabItem, "fun [ObjListTab I] ObjListTab"},
};
// Adding or removing a row means changing this number too.
static_assert(std::size(kTreePackage) == 24);

}  // namespace

// The state word is reduced to 1 for expanded and 0 for collapsed, the same values that
// _GETtreeItemState answers.
void TreeExpanded(Machine* m, WndHandle tree, uint32_t item, uint32_t state) {
  RunReflex(m, TypeTree2D, tree, 0, {static_cast<int32_t>(item), (state & kTreeStateExpanded) != 0 ? 1 : 0});
}

void TreeSelected(Machine* m, WndHandle tree, uint32_t item) {
  RunReflex(m, TypeTree2D, tree, 1, {static_cast<int32_t>(item)});
}

// Begins what MoveTreeDrag and EndTreeDrag carry on. A missing image list or a failed image is
// only logged: the item is recorded all the same, so the drop still reaches the script without a
// picture.
void StartTreeDrag(Machine* m, WndHandle tree, uint32_t item) {
  uint32_t images = static_cast<uint32_t>(WndSend(tree, kMsgTreeGetImageList, 0, 0));
  if (!ImageListExists(images)) Log2D(LogDebug, "(TREE) Drag&Drop ImageList NULL\n");
  SetDragged(m, tree, item);
  TreeItem ti;
  ti.mask = kTreeItemSelectedImage;
  ti.item = item;
  // Fills in the index of the item's selected image, which becomes the picture that follows the
  // pointer.
  WndSend(tree, kMsgTreeGetItem, 0, reinterpret_cast<intptr_t>(&ti));
  if (!ImageListBeginDrag(images, ti.selected_image, 0, 0))
    Log2D(LogDebug, "(TREE) Drag&Drop failed for an unknow reason. IDX = %d\n", ti.selected_image);
  int x = 0, y = 0;
  PointerInTree(tree, &x, &y);
  // Pending painting is finished before the image is put on the window, so that it is not drawn
  // over.
  WndUpdate(tree);
  ImageListDragEnter(tree, x, y);
}

int RegisterTreePackage(Machine* m) { return RegisterPackage2D(m, "wtree.pkg", kTreePackage); }
