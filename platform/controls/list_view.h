// The classes "SysListView32" (report, list and small-icon views of rows
// with columns, sub-item texts, parameters, small images and states) and
// "SysHeader32" (a row of column buttons), with their structures and the
// notifications they send (WM_NOTIFY, the header an address-table handle).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/controls/tooltip.h"
#include "platform/messages/messages.h"

constexpr char kListViewClass[] = "SysListView32";
constexpr char kHeaderClass[] = "SysHeader32";

// Sends WM_NOTIFY to the control's parent with the structure (its header
// first), which gets the control, its identifier and the code.
void ControlSendNotify(WndHandle control, int32_t code, NotifyHeader* header);
constexpr int32_t kNotifyClick = -2;
constexpr int32_t kNotifyDoubleClick = -3;
constexpr int32_t kNotifyRightClick = -5;
constexpr int32_t kNotifyColumnClick = -108;  // LVN_COLUMNCLICK
// NMLISTVIEW: the row and the column.
struct ListViewNotify {
  NotifyHeader header;
  int32_t item = -1;
  int32_t sub_item = 0;
};

// List view styles (LVS_): the low two bits are the view.
constexpr uint32_t kListViewIcon = 0, kListViewReport = 1, kListViewSmallIcon = 2, kListViewList = 3;
constexpr uint32_t kListViewSingleSel = 0x0004;
constexpr uint32_t kListViewNoSortHeader = 0x8000;
constexpr uint32_t kHeaderButtons = 0x0002;  // HDS_BUTTONS

// LVITEM's fields by mask (LVIF_), and the item states (LVIS_).
constexpr uint32_t kItemText = 1, kItemImage = 2, kItemParam = 4, kItemState = 8;
constexpr uint32_t kStateFocused = 1, kStateSelected = 2, kStateCut = 4, kStateDropHilited = 8;
struct ListViewItem {
  uint32_t mask = 0;
  int32_t item = 0, sub_item = 0;
  uint32_t state = 0, state_mask = 0;
  const char* text = nullptr;  // NUL-terminated, null: no text
  int32_t image = 0;
  intptr_t param = 0;
};
// LVCOLUMN's fields by mask (LVCF_) and formats (LVCFMT_).
constexpr uint32_t kColumnFormat = 1, kColumnWidth = 2, kColumnText = 4, kColumnSubItem = 8;
constexpr int32_t kFormatLeft = 0, kFormatRight = 1, kFormatCenter = 2;
struct ListViewColumn {
  uint32_t mask = 0;
  int32_t format = kFormatLeft;
  int32_t width = 0;
  const char* text = nullptr;
  int32_t sub_item = 0;
};
// LVHITTESTINFO: a client point in, the row and column out (-1 none).
struct ListViewHit {
  int32_t x = 0, y = 0;
  int32_t item = -1, sub_item = -1;
};
// The comparison of LVM_SORTITEMS: (first's parameter, second's, the sort
// value); above 0 puts the first after the second. kSortAbort ends the
// sort and leaves the rows as they were.
using ListViewCompare = int (*)(intptr_t first, intptr_t second, intptr_t sort);
constexpr int kSortAbort = INT32_MIN;

constexpr uint32_t kMsgListViewSetImageList = 0x1003;  // wparam 1 small, lparam list: the old
constexpr uint32_t kMsgListViewGetItemCount = 0x1004;
constexpr uint32_t kMsgListViewGetItem = 0x1005;     // lparam ListViewItem*
constexpr uint32_t kMsgListViewSetItem = 0x1006;     // lparam ListViewItem*
constexpr uint32_t kMsgListViewInsertItem = 0x1007;  // lparam ListViewItem*: the index or -1
constexpr uint32_t kMsgListViewDeleteItem = 0x1008;
constexpr uint32_t kMsgListViewDeleteAllItems = 0x1009;
constexpr uint32_t kMsgListViewSetCallbackMask = 0x100B;
constexpr uint32_t kMsgListViewHitTest = 0x1012;       // lparam ListViewHit*: the row
constexpr uint32_t kMsgListViewInsertColumn = 0x101B;  // wparam index, lparam ListViewColumn*
constexpr uint32_t kMsgListViewGetColumnCount = 0x101C;
constexpr uint32_t kMsgListViewSetItemState = 0x102B;  // wparam index (-1 all), lparam ListViewItem*
constexpr uint32_t kMsgListViewGetItemState = 0x102C;  // wparam index, lparam mask
constexpr uint32_t kMsgListViewSortItems = 0x1030;     // wparam sort value, lparam ListViewCompare
constexpr uint32_t kMsgListViewSubItemHitTest = 0x1039;
constexpr uint32_t kMsgHeaderGetItemCount = 0x1200;
constexpr uint32_t kMsgHeaderInsertItem = 0x1201;  // wparam index, lparam ListViewColumn* (text, width)

intptr_t ListViewProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t HeaderProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The order of the rows (indices into params) after a sort by the
// answers: a merge sort, so it ends and stays in bounds whatever the
// answers are, keeping equal rows in order. False when a comparison
// answered kSortAbort.
bool MergeSortOrder(const intptr_t* params, size_t count, ListViewCompare compare, intptr_t sort, size_t* order);
