// TASKICON.pkg: icons in the notification area (platform/tray), their
// pictures from 16-bit pixel strings or sampled bitmaps, and mouse events on
// them as reflexes of "OBJTYPTASKICON".
#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/handles/address_table.h"
#include "platform/tray/tray.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"
#include "taskicon.h"

namespace {

constexpr int32_t kTaskIconReflexes = 4;
constexpr size_t kPixelStringBytes = 2 * kIconPixels;

// The first, 88-byte form of the system's notification-icon record; the
// window and icon are the layer's 32-bit handles.
struct TaskIconRecord {
  uint32_t size = sizeof(TaskIconRecord);
  uint32_t owner = 0;
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t callback_message = 0;
  uint32_t icon = 0;
  char tip[kTrayTipMax + 1] = {};
};
static_assert(sizeof(TaskIconRecord) == 88);

int32_t task_icon_type = -1;
uint32_t task_icon_message = 0;
uint32_t next_task_icon_id = 0;  // NextTaskIconId
bool told_not_shown = false;

TrayIconData ShellData(const TaskIconRecord& r) {
  TrayIconData d;
  d.owner = r.owner;
  d.id = r.id;
  d.fields = r.flags;
  d.callback_message = r.callback_message;
  d.icon = r.icon;
  d.tip = r.tip;
  return d;
}

// The tip's bytes up to its first NUL, at most 63.
void SetTip(TaskIconRecord* r, const ScriptBytes& tip) {
  size_t n = strnlen(reinterpret_cast<const char*>(tip.data), std::min(tip.length, kTrayTipMax));
  std::memcpy(r->tip, tip.data, n);
  r->tip[n] = '\0';
}

// The record behind an ObjIcon value, null for nil or one already gone.
TaskIconRecord* RecordOf(Machine* m, Value icon) {
  if (!ValueIsRef(icon)) return nullptr;
  return AddressTableGetAs<TaskIconRecord>(static_cast<uint32_t>(Kernel()->BlockGetField0(m, RefBlock(icon))));
}

// The pixels of a 512-byte string: short strings end in pixels of 0.
void PixelsOfString(const ScriptBytes& s, uint16_t* pixels) {
  uint8_t bytes[kPixelStringBytes] = {};
  std::memcpy(bytes, s.data, std::min(s.length, kPixelStringBytes));
  for (int i = 0; i < kIconPixels; i++) pixels[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// The 16-bit pixels of a bitmap value, false (with the trace when it is
// destroyed) when it is none.
bool PixelsOfBitmap(Machine* m, Value bitmap, const char* what, uint16_t* pixels) {
  if (HandleKind(m, bitmap) != Kind2DBitmap) return false;
  const int32_t* record = BitmapRecordOf(m, bitmap);
  if (BitmapDestroyed(record, what)) return false;
  PixelView view = BitmapView(record);
  if (view.bytes_per_pixel != 3) return false;
  SampleBitmap16(view, pixels);
  return true;
}

// Stack [channel, ...] with the picture made: the new ObjIcon in the first
// argument's place; 0 or -1.
int AddTaskIcon(Machine* m, const NativeArgs& a, uint32_t icon, const ScriptBytes& tip) {
  MachineInterface* k = Kernel();
  auto* record = new (std::nothrow) TaskIconRecord;
  uint32_t handle = record != nullptr ? AddressTableAdd(record) : 0;
  if (handle == 0) {
    delete record;
    IconDestroy(icon);
    return a.Answer(kNil);
  }
  record->owner = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k->ServiceFind("hvesk")));
  record->id = ++next_task_icon_id;
  record->flags = kTrayFieldTip | kTrayFieldIcon | kTrayFieldMessage;
  record->callback_message = task_icon_message;
  record->icon = icon;
  SetTip(record, tip);
  int32_t block = k->BlockAlloc(m, 1, kRawBlock);
  if (block < 0) {
    AddressTableRemove(handle);
    IconDestroy(icon);
    delete record;
    return -1;
  }
  k->BlockSetField0(m, block, static_cast<int32_t>(handle));
  if (!TrayAdd(ShellData(*record)) || !TrayShown()) {
    if (!told_not_shown)
      Log2D(LogDebug, "notification-area icons are kept but not shown: the display has no system tray\n");
    told_not_shown = true;
  }
  if (k->StackPush(m, a[0]) != 0 || k->StackPush(m, RefValue(block)) != 0) return -1;
  if (int r = k->ObjectCreate(m, task_icon_type, static_cast<int32_t>(record->id), -1, 0); r != 0) return r;
  return a.Answer(k->StackPull(m));
}

// The record's icon handle replaced by a new one of the pixels, and the
// shell told.
void ReplacePicture(TaskIconRecord* r, const uint16_t* pixels) {
  if (r->icon != 0) IconDestroy(r->icon);
  r->icon = IconFromPixels16(pixels);
  TrayModify(ShellData(*r));
}

// fun [Chn S S] ObjIcon
int Native__CRtaskIcon(Machine* m) {
  NativeArgs a(m, 3);
  ScriptBytes pixels, tip;
  if (a.Nil(0) || !StringBytes(m, a[1], &pixels) || !StringBytes(m, a[2], &tip)) return a.Answer(kNil);
  uint16_t picture[kIconPixels];
  PixelsOfString(pixels, picture);
  uint32_t icon = IconFromPixels16(picture);
  if (icon == 0) return a.Answer(kNil);
  return AddTaskIcon(m, a, icon, tip);
}

// fun [Chn ObjBitmap S] ObjIcon
int Native__CRtaskIcon2(Machine* m) {
  NativeArgs a(m, 3);
  ScriptBytes tip;
  uint16_t picture[kIconPixels];
  if (a.Nil(0) || !StringBytes(m, a[2], &tip) || !PixelsOfBitmap(m, a[1], "_CRtaskIcon2 : ", picture))
    return a.Answer(kNil);
  uint32_t icon = IconFromPixels16(picture);
  if (icon == 0) return a.Answer(kNil);
  return AddTaskIcon(m, a, icon, tip);
}

// fun [ObjIcon S] ObjIcon
int Native__SETtaskIconText(Machine* m) {
  NativeArgs a(m, 2);
  TaskIconRecord* r = RecordOf(m, a[0]);
  ScriptBytes tip;
  if (r != nullptr && StringBytes(m, a[1], &tip)) {
    SetTip(r, tip);
    TrayModify(ShellData(*r));
  }
  return a.Answer(a[0]);
}

// fun [ObjIcon S] ObjIcon
int Native__SETtaskIconImage(Machine* m) {
  NativeArgs a(m, 2);
  TaskIconRecord* r = RecordOf(m, a[0]);
  ScriptBytes pixels;
  if (r == nullptr || !StringBytes(m, a[1], &pixels)) return a.Answer(kNil);
  uint16_t picture[kIconPixels];
  PixelsOfString(pixels, picture);
  ReplacePicture(r, picture);
  return a.Answer(a[0]);
}

// fun [ObjIcon ObjBitmap] ObjIcon
int Native__SETtaskIconImage2(Machine* m) {
  NativeArgs a(m, 2);
  TaskIconRecord* r = RecordOf(m, a[0]);
  uint16_t picture[kIconPixels];
  if (r == nullptr || !PixelsOfBitmap(m, a[1], "_SETtaskIconImage2 : ", picture)) return a.Answer(kNil);
  ReplacePicture(r, picture);
  return a.Answer(a[0]);
}

// fun [ObjIcon] ObjIcon: the icon leaves the area and its handle is gone
// (0, so nothing destroys it again); the object stays.
int Native__DStaskIcon(Machine* m) {
  NativeArgs a(m, 1);
  if (TaskIconRecord* r = RecordOf(m, a[0]); r != nullptr) {
    TrayDelete(r->owner, r->id);
    if (r->icon != 0) IconDestroy(r->icon);
    r->icon = 0;
  }
  return a.Answer(kNil);
}

int Native__CBtaskIconClick(Machine* m) { return Kernel()->ObjectSetReflex(m, task_icon_type, 0); }
int Native__CBtaskIconUClick(Machine* m) { return Kernel()->ObjectSetReflex(m, task_icon_type, 1); }
int Native__CBtaskIconDClick(Machine* m) { return Kernel()->ObjectSetReflex(m, task_icon_type, 2); }
int Native__CBtaskIconMove(Machine* m) { return Kernel()->ObjectSetReflex(m, task_icon_type, 3); }

// fun [ObjIcon ObjMenu] ObjIcon
int Native__SETtaskIconMenu(Machine* m) { return NativeArgs(m, 2).Answer(kNil); }

// Destructor of "OBJTYPTASKICON": the icon leaves the area, its handle and
// record go.
int ReleaseTaskIconObject(Machine* m, int32_t, Value value) {
  if (!ValueIsRef(value)) return 0;
  uint32_t handle = static_cast<uint32_t>(Kernel()->BlockGetField0(m, RefBlock(value)));
  auto* r = AddressTableGetAs<TaskIconRecord>(handle);
  if (r == nullptr) return 0;
  TrayDelete(r->owner, r->id);
  if (r->icon != 0) IconDestroy(r->icon);
  AddressTableRemove(handle);
  delete r;
  return 0;
}

// Mouse events on an icon: wparam the id, lparam the mouse message.
int HandleTaskIconMessage(Machine* m, uint32_t, uint32_t, uint32_t wparam, int32_t lparam, int32_t*) {
  struct Row {
    uint32_t message;
    int32_t reflex, button;  // button -1: no argument
  };
  constexpr Row kRows[] = {
      {kMsgMouseMove, 3, -1},  {kMsgLButtonDown, 0, 0}, {kMsgLButtonUp, 1, 0},     {kMsgLButtonDblClk, 2, 0},
      {kMsgRButtonDown, 0, 1}, {kMsgRButtonUp, 1, 1},   {kMsgRButtonDblClk, 2, 1},
  };
  for (const Row& row : kRows) {
    if (row.message != static_cast<uint32_t>(lparam)) continue;
    if (Kernel()->ReflexBegin(m, task_icon_type, static_cast<int32_t>(wparam), row.reflex) != 0) return 0;
    if (row.button < 0) return ReflexFinish(m, {});
    return ReflexFinish(m, {row.button});
  }
  return 0;
}

constexpr NativeRecord kRows[] = {
    {"_CRtaskIcon", 3, Native__CRtaskIcon, "fun [Chn S S] ObjIcon"},
    {"ObjIcon", -3, {}, nullptr},
    {"_SETtaskIconText", 2, Native__SETtaskIconText, "fun [ObjIcon S] ObjIcon"},
    {"_SETtaskIconImage", 2, Native__SETtaskIconImage, "fun [ObjIcon S] ObjIcon"},
    {"_DStaskIcon", 1, Native__DStaskIcon, "fun [ObjIcon] ObjIcon"},
    {"_CBtaskIconClick", 3, Native__CBtaskIconClick, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconDClick", 3, Native__CBtaskIconDClick, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconUClick", 3, Native__CBtaskIconUClick, "fun [ObjIcon fun [ObjIcon u0 I] u1 u0] ObjIcon"},
    {"_CBtaskIconMove", 3, Native__CBtaskIconMove, "fun [ObjIcon fun [ObjIcon u0] u1 u0] ObjIcon"},
    {"_CRtaskIcon2", 3, Native__CRtaskIcon2, "fun [Chn ObjBitmap S] ObjIcon"},
    {"_SETtaskIconImage2", 2, Native__SETtaskIconImage2, "fun [ObjIcon ObjBitmap] ObjIcon"},
    {"_SETtaskIconMenu", 2, Native__SETtaskIconMenu, "fun [ObjIcon ObjMenu] ObjIcon"},
};

}  // namespace

uint32_t IconFromPixels16(const uint16_t* pixels) {
  Icon icon;
  uint16_t transparent = pixels[0] & 0x7FFF;
  for (int i = 0; i < kIconPixels; i++) {
    uint16_t p = pixels[i] & 0x7FFF;
    if (p == transparent) {
      icon.mask[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      continue;  // black under the mask
    }
    uint32_t blue = (p & 0x1F) << 3, green = ((p >> 5) & 0x1F) << 3, red = ((p >> 10) & 0x1F) << 3;
    icon.colours[i] = (red << 16) | (green << 8) | blue;
  }
  return IconCreate(icon);
}

void SampleBitmap16(const PixelView& view, uint16_t* pixels) {
  for (int r = 0; r < kIconSize; r++)
    for (int c = 0; c < kIconSize; c++) {
      const uint8_t* p =
          view.at(static_cast<int64_t>(c) * view.width / kIconSize, static_cast<int64_t>(r) * view.height / kIconSize);
      pixels[r * kIconSize + c] = static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
    }
}

int RegisterTaskIconType(Machine*) {
  next_task_icon_id = 0;
  told_not_shown = false;
  task_icon_type = Kernel()->ObjectTypeRegister(kTaskIconReflexes, 0, ReleaseTaskIconObject, "OBJTYPTASKICON");
  task_icon_message = static_cast<uint32_t>(Kernel()->WindowMessageNewId());
  if (int r = Kernel()->WindowMessageHook(task_icon_message, HandleTaskIconMessage); r != 0) return r;
  return task_icon_type < 0 ? -1 : 0;
}

int RegisterTaskIconPackage(Machine* m) { return RegisterPackage2D(m, "TASKICON.pkg", kRows); }
