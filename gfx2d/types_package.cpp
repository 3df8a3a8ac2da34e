// types.pkg: the script-level type names of the 2D objects, the heap's free
// words and colours from their parts.
#include <cstdint>
#include <vector>

#include "packages.h"
#include "plugin.h"
#include "registration.h"

namespace {

// fun [] I: the words free between the blocks and the stack.
int Native__FRED(Machine* m) { return Kernel()->StackPush(m, IntValue(Kernel()->StackGetTop(m) - m->used)); }

// fun [I I I] I: r + 256 g + 65536 b, unmasked; parts outside 0..255 carry
// into the next and the sum wraps as a 32-bit word.
int Native_make_rgb(Machine* m) {
  uint32_t b = static_cast<uint32_t>(ValueInt(Kernel()->StackPull(m)));
  uint32_t g = static_cast<uint32_t>(ValueInt(Kernel()->StackPull(m)));
  uint32_t r = static_cast<uint32_t>(ValueInt(Kernel()->StackPeek(m, 0)));
  Kernel()->StackPoke(m, 0, IntValue(static_cast<int32_t>(r + (g << 8) + (b << 16))));
  return 0;
}

constexpr const char* kTypeNames[] = {
    "Obj",      "ObjWin",      "ObjText",       "ObjButton",   "ObjFont",    "ObjMenu", "ObjBox",
    "ObjCheck", "ObjMenuItem", "ObjBitmap",     "ObjBitmap8",  "ObjCursor",  "ObjList", "ObjRichText",
    "ObjTree",  "ObjTreeItem", "ObjBitmapList", "BitmapIndex", "ObjListTab", "ObjHelp", "ObjHead",
};

}  // namespace

int RegisterTypesPackage(Machine* m) {
  std::vector<NativeRecord> rows;
  for (const char* name : kTypeNames) rows.push_back({name, -3, {}, nullptr});
  rows.push_back({"_FRED", 0, Native__FRED, "fun [] I"});
  rows.push_back({"make_rgb", 3, Native_make_rgb, "fun [I I I] I"});
  return RegisterPackage2D(m, "types.pkg", rows);
}
