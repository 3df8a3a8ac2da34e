#include "registration.h"
#include "object_types.h"
#include "packages.h"
#include "plugin.h"
#include "popup_menu.h"
#include "window_messages.h"

namespace {

struct Step {
  const char* name;
  int (*registration)(Machine* m);  // null: its room is not built yet
};

// The messages HandleWindowMessage2D sees, in the order of its hooks: the
// kernel offers a message to its hooks in that order.
constexpr uint32_t kHookedMessages[] = {
    kMsgHScroll,     kMsgVScroll,     kMsgGetMinMaxInfo, kMsgDropFiles,     kMsgNotify,
    kMsgSetFocus,    kMsgKillFocus,   kMsgDestroy,       kMsgClose,         kMsgChar,
    kMsgKeyDown,     kMsgKeyUp,       kMsgCommand,       kMsgLButtonUp,     kMsgRButtonUp,
    kMsgLButtonDown, kMsgRButtonDown, kMsgLButtonDblClk, kMsgRButtonDblClk, kMsgMouseMove,
    kMsgPaint,       kMsgMove,        kMsgSize,          kMsgMouseWheel,    kMsgPowerBroadcast,
};

// The window-family packages; the first failure ends the load.
constexpr Step kWindowPackages[] = {
    {"types.pkg", RegisterTypesPackage},
    {"const.pkg", RegisterConstPackage},
    {"window.pkg", RegisterWindowPackage},
    {"text.pkg", RegisterTextPackage},
    {"button.pkg", RegisterButtonPackage},
    {"menu.pkg", RegisterMenuPackage},
    {"box.pkg", RegisterBoxPackage},
    {"bitmap.pkg", RegisterBitmapPackage},
    {"font.pkg", RegisterFontPackage},
    {"cursor.pkg", RegisterCursorPackage},
    {"listbox.pkg", RegisterListBoxPackage},
    {"richtext.pkg", RegisterRichTextPackage},
    {"wtree.pkg", RegisterTreePackage},
    {"listbitmap.pkg", RegisterListBitmapPackage},
    {"listtab.pkg", RegisterListTabPackage},
    {"help.pkg", RegisterHelpPackage},
    {"iwnhead.pkg", RegisterHeaderPackage},
};

// Object types and messages of the media rooms: a failure here (wave.pkg's
// among them) does not stop the load.
constexpr Step kMediaTypes[] = {
    {"OBJTYPTASKICON", RegisterTaskIconType},
    {"OBJTYPSOUND", RegisterSoundType},
    {"wave.pkg", RegisterWavePackage},
    {"OBJTYPVIDEO", RegisterVideoType},
    {"print message", RegisterPrinterMessage},
};

// From COLORS.pkg on, the first failure ends the load again.
constexpr Step kMediaPackages[] = {
    {"COLORS.pkg", RegisterColorsPackage},     {"sound.pkg", RegisterSoundPackage},
    {"AudioCmp.pkg", RegisterAudioCmpPackage}, {"PRINTER.pkg", RegisterPrinterPackage},
    {"VIDEO.pkg", RegisterVideoPackage},       {"VDOCODEC.pkg", RegisterVideoCodecPackage},
    {"TASKICON.pkg", RegisterTaskIconPackage},
};

// What the load entry registers after RegisterPackages2D.
constexpr Step kLatePackages[] = {
    {"AlphaBitmap.pkg-1.1", RegisterAlphaBitmapPackage},
    {"JPEG.pkg", RegisterJpegPackage},
    {"DLG.pkg", RegisterDialogPackage},
    {"txtsys.pkg", RegisterTxtsysPackage},
    {"ACTIVEX.pkg", RegisterActiveXPackage},
    {"osversion.pkg", RegisterOsVersionPackage},
};

int RunSteps(Machine* m, std::span<const Step> steps) {
  for (const Step& s : steps) {
    if (s.registration == nullptr) continue;
    if (int r = s.registration(m); r != 0) return r;
  }
  return 0;
}

}  // namespace

int RegisterPackages2D(Machine* m) {
  RegisterObjectTypes2D();
  for (uint32_t message : kHookedMessages) Kernel()->WindowMessageHook(message, HandleWindowMessage2D);
  SetPopupMenuMessage(static_cast<uint32_t>(Kernel()->WindowMessageNewId()));
  Kernel()->WindowMessageHook(PopupMenuMessage(), HandlePopupMenuMessage);
  if (int r = RunSteps(m, kWindowPackages); r != 0) return r;
  for (const Step& s : kMediaTypes)
    if (s.registration != nullptr) s.registration(m);
  return RunSteps(m, kMediaPackages);
}

int RegisterAll2D(Machine* m) {
  if (int r = RegisterPackages2D(m); r != 0) return r;
  return RunSteps(m, kLatePackages);
}

int RegisterPackage2D(Machine* m, const char* name, std::span<const NativeRecord> rows) {
  return PackageRegisterRows(Kernel(), m, name, rows.data(), rows.size());
}
