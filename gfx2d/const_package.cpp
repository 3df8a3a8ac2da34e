// const.pkg: the integer constants of the 2D packages, family by family.
#include <cstdint>
#include <vector>

#include "packages.h"
#include "registration.h"

namespace {

struct Constant {
  const char* name;
  int32_t value;
};

// In registration order. WN_CHILDINSIDE and WN_CHILD are one flag, and so are
// WN_NOBACKGROUND and WN_TRANSPARENCY.
constexpr Constant kConstants[] = {
    // window show modes
    {"WINDOW_MINIMIZED", 1},
    {"WINDOW_MAXIMIZED", 2},
    {"WINDOW_RESTORED", 3},
    {"WINDOW_HIDDEN", 4},
    {"WINDOW_UNHIDDEN", 5},
    // window flags
    {"WN_MINIMIZE", 1},
    {"WN_NOBORDER", 2},
    {"WN_NOCAPTION", 4},
    {"WN_NOCLIPCHILDREN", 8},
    {"WN_CHILDINSIDE", 0x10},
    {"WN_CHILD", 0x10},
    {"WN_MINBOX", 0x40},
    {"WN_SIZEBOX", 0x80},
    {"WN_MENU", 0x100},
    {"WN_NOFOCUS", 0x400},
    {"WN_DRAGDROP", 0x800},
    {"WN_CHILDMENU", 0x1000},
    {"WN_NORMAL", 0x1C0},
    {"WN_HIDDEN", 0x2000},
    {"WN_DIALOG", 0x4000},
    {"WN_DOWN", 0x8000},
    {"WN_GROUP", 0x10000},
    {"WN_MAXBOX", 0x20000},
    {"WN_MODAL", 0x40000},
    {"WN_HSCROLL", 0x80000},
    {"WN_VSCROLL", 0x100000},
    {"WN_NOBACKGROUND", 0x400000},
    {"WN_TRANSPARENCY", 0x400000},
    // transparency modes
    {"WN_TRANS_COLOR", 1},
    {"WN_TRANS_ALPHA", 2},
    // text control flags
    {"ET_HSCROLL", 1},
    {"ET_VSCROLL", 2},
    {"ET_ALIGN_CENTER", 4},
    {"ET_ALIGN_LEFT", 8},
    {"ET_LOWERCASE", 0x10},
    {"ET_NUMBER", 0x20},
    {"ET_PASSWORD", 0x40},
    {"ET_BORDER", 0x80},
    {"ET_ALIGN_RIGHT", 0x100},
    {"ET_AHSCROLL", 0x200},
    {"ET_AVSCROLL", 0x400},
    {"ET_TABFOCUS", 0x800},
    {"ET_UPBORDER", 0x1000},
    {"ET_TRANSPARENT", 0x2000},
    {"ET_SIZEBOX", 0x4000},
    {"ET_HIDDEN", 0x8000},
    {"ET_DOWN", 0x10000},
    {"ET_DRAGDROP", 0x20000},
    {"ET_NOEDIT", 0x40000},
    // menu item flags
    {"ME_SEPARATOR", 1},
    {"ME_CHECKED", 2},
    {"ME_UNCHECKED", 4},
    {"ME_ENABLED", 8},
    {"ME_DISABLED", 0x10},
    // push button flags
    {"PB_DEFAULT", 1},
    {"PB_TABFOCUS", 2},
    {"PB_DOWN", 4},
    {"PB_DRAGDROP", 8},
    // combo box flags
    {"CB_AHSCROLL", 1},
    {"CB_SORT", 2},
    {"CB_NOEDIT", 4},
    {"CB_TABFOCUS", 8},
    {"CB_DOWN", 0x10},
    // font flags
    {"FF_ITALIC", 1},
    {"FF_WEIGHT", 2},
    {"FF_UNDERLINE", 4},
    {"FF_STRIKED", 8},
    {"FF_PIXEL", 0x10},
    // drawing modes
    {"DRAW_SOLID", 1},
    {"DRAW_INVISIBLE", 2},
    // text drawing alignment
    {"TD_BASELINE", 1},
    {"TD_BOTTOM", 2},
    {"TD_TOP", 4},
    {"TD_CENTER", 8},
    {"TD_LEFT", 0x10},
    {"TD_RIGHT", 0x20},
    // list box flags
    {"LB_VSCROLL", 1},
    {"LB_NOSELECTION", 2},
    {"LB_MULTICOLUMN", 4},
    {"LB_BORDER", 8},
    {"LB_TABFOCUS", 0x10},
    {"LB_HSCROLL", 0x20},
    {"LB_DOWN", 0x40},
    {"LB_MULTIPLE", 0x80},
    {"LB_DRAGDROP", 0x100},
    // check box flags
    {"CH_TABFOCUS", 1},
    {"CH_DOWN", 2},
    {"CH_RADIO", 4},
    {"CH_LEFT", 8},
    // popup menu placement
    {"PM_SCREEN", 1},
    {"PM_HCENTER_ALIGN", 2},
    {"PM_LEFT_ALIGN", 4},
    {"PM_RIGHT_ALIGN", 8},
    {"PM_BOTTOM_ALIGN", 0x10},
    {"PM_TOP_ALIGN", 0x20},
    {"PM_VCENTER_ALIGN", 0x40},
    // tree insertion
    {"TREE_INSERT_FIRST", 1},
    {"TREE_INSERT_SORT", 2},
    {"TREE_INSERT_LAST", 4},
    // tree flags
    {"TV_BORDER", 1},
    {"TV_DOWN", 2},
    {"TV_HSCROLL", 4},
    {"TV_VSCROLL", 8},
    {"TV_BUTTON", 0x10},
    // list tab flags
    {"LV_BORDER", 1},
    {"LV_DOWN", 2},
    {"LV_SINGLESEL", 0x10},
    // rich text flags
    {"RTF_FLAG_UNDERLINE", 1},
    {"RTF_FLAG_BOLD", 2},
    {"RTF_FLAG_ITALIC", 4},
    {"RTF_FLAG_STRIKED", 8},
    {"RTF_FLAG_OFFSET", 0x10},
};

}  // namespace

int RegisterConstPackage(Machine* m) {
  std::vector<NativeRecord> rows;
  for (const Constant& c : kConstants) rows.push_back({c.name, -1, NativeWord(IntValue(c.value)), "I"});
  return RegisterPackage2D(m, "const.pkg", rows);
}
