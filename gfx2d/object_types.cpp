/*
 * Registers the plug-in's object types with the kernel and keeps the number given to each.
 * RegisterObjectTypes2D walks the table and fills the numbers array that ObjectTypeNumber reads,
 * so it has to run before objects are created or found by type. The destructor shared by the
 * window-backed types is here too.
 */
#include "object_types.h"

#include "bitmap.h"
#include "cursor_package.h"
#include "font_package.h"
#include "plugin.h"
#include "popup_menu.h"
#include "transparency.h"

namespace {

struct ObjectTypeRow {
  const char* name;
  int32_t reflexes;
  int32_t destroy_by_default;
  ObjectDestructor destructor;  // null: its room is not built yet
};

// In registration order; the enum follows it.
constexpr ObjectTypeRow kObjectTypes[kObjectTypes2D] = {
    {"OBJTYPWINDOW", 17, 1, ReleaseWindowObject},    {"OBJTYPBUTTON", 2, 0, ReleaseWindowObject},
    {"OBJTYPTEXT", 5, 0, ReleaseWindowObject},       {"OBJTYPFONT", 0, 0, ReleaseFontObject},
    {"OBJTYPCHECK", 1, 0, ReleaseWindowObject},      {"OBJTYPMENU", 0, 0, ReleaseMenuObject},
    {"OBJTYPMENUITEM", 1, 0, ReleaseMenuItemObject}, {"OBJTYPCOMBOBOX", 1, 0, ReleaseWindowObject},
    {"OBJTYPBITMAP", 0, 0, ReleaseBitmapObject},     {"OBJTYPCURSOR", 0, 0, ReleaseCursorObject},
    {"OBJTYPLISTBOX", 3, 0, ReleaseWindowObject},    {"OBJTYPRICHTEXT", 2, 0, ReleaseWindowObject},
    {"OBJTYPTREE", 6, 0, ReleaseWindowObject},       {"OBJTYPLISTBITMAP", 0, 0, ReleaseBitmapListObject},
    {"OBJTYPLISTTAB", 5, 0, ReleaseWindowObject},    {"OBJTYPHEADER", 0, 0, ReleaseWindowObject},
};

// Every entry is spelled out because one left off would start as 0 instead of -1.
int32_t numbers[kObjectTypes2D] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace

int32_t ObjectTypeNumber(ObjectType2D type) { return numbers[type]; }

void RegisterObjectTypes2D() {
  for (int i = 0; i < kObjectTypes2D; i++) {
    const ObjectTypeRow& t = kObjectTypes[i];
    // Row i must describe enumerator i, or a type would get another's destructor.
    numbers[i] = Kernel()->ObjectTypeRegister(t.reflexes, t.destroy_by_default, t.destructor, t.name);
  }
}

int ReleaseWindowObject(Machine* m, int32_t handle, Value value) {
  FreeWindowSnapshot2D(m, value);
  WndDestroy(static_cast<WndHandle>(handle));
  return 0;
}
