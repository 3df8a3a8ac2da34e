/*
 * Creates, applies, measures and destroys fonts for scripts. Creation builds a handle block,
 * stores the platform font's handle in its record and turns the block into a kernel object; the
 * other natives get back to the font through that record word. The one piece of shared state is
 * the default font's handle, which a script sets and ApplyDefaultFont2D sends to a control.
 * Registration clears it before the natives become callable.
 */
#include "font_package.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "object_types.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

// Bits of one flags argument, so they add up: 5 is italic and underlined. FF_PIXEL changes only
// how the height is read, not the style.
constexpr int32_t FF_ITALIC = 1, FF_WEIGHT = 2, FF_UNDERLINE = 4, FF_STRIKED = 8, FF_PIXEL = 16;
constexpr int32_t kFaceLimit = 128;
constexpr int32_t kBold = 700;

// The font handle controls get at creation; 0 for none. Reset at load.
uint32_t default_font = 0;

// MulDiv's rounding: halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is taken in 64 bits so it cannot overflow. With c = 2, a product of 5 gives (5 +
  // 1) / 2 = 3 and -5 gives (-5 - 1) / 2 = -3; c has to be positive for this rounding.
  int64_t p = static_cast<int64_t>(a) * b;
  int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int32_t>(q);
}

uint32_t FontHandleOf(Machine* m, Value font) {
  // The kind is tested first because word 3 holds something else, or nothing, in another kind's
  // record.
  return HandleKind(m, font) == Kind2DFont ? static_cast<uint32_t>(RecordWord(m, font, kFontHandleWord)) : 0;
}

}  // namespace

const Font* FontOfValue(Machine* m, Value font) { return FontFromHandle(FontHandleOf(m, font)); }

void ApplyDefaultFont2D(WndHandle control) {
  // Without a default nothing is sent, so the control keeps the font it has.
  if (default_font != 0) WndSend(control, kMsgSetFont, default_font, 1);
}

int ReleaseFontObject(Machine*, int32_t handle, Value) {
  FontDelete(static_cast<uint32_t>(handle));
  return 0;
}

namespace {

// fun [Chn I I I S] ObjFont: (channel, height, orientation, flags, face)
int Native__CRfont(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 5);
  if (a.Nil(0)) {
    Log2D(LogDebug, "_CRfont : Channel is NIL\n");
    return a.Answer(kNil);
  }
  FontRequest request;
  ScriptBytes face;
  // A face that is no string or is longer than 128 bytes is not an error: the request keeps its
  // initial face name.
  if (StringBytes(m, a[4], &face) && face.length <= kFaceLimit)
    request.face.assign(reinterpret_cast<const char*>(face.data), face.length);
  int32_t height = a.Int(1), orientation = a.Int(2), flags = a.Int(3);
  // With FF_PIXEL the height is scaled and its sign turned: 72 becomes -kFontPixelsPerInch. The
  // record below keeps this converted height, not the script's number.
  if ((flags & FF_PIXEL) != 0) height = -MulDiv(height, kFontPixelsPerInch, 72);
  // From here the new block lies on top of the five arguments, so each way out has to account for
  // it.
  if (PushHandleBlock(m, Kind2DFont, kFontRecordWords) != 0) return -1;
  Value block = k->StackPeek(m, 0);
  SetRecordWord(m, block, kFontHeightWord, height);
  SetRecordWord(m, block, kFontOrientationWord, orientation);
  SetRecordWord(m, block, kFontFlagsWord, flags);
  request.height = height;
  request.orientation = orientation;
  request.weight = (flags & FF_WEIGHT) != 0 ? kBold : 0;
  request.italic = (flags & FF_ITALIC) != 0;
  request.underline = (flags & FF_UNDERLINE) != 0;
  request.strikeout = (flags & FF_STRIKED) != 0;
  uint32_t font = FontCreate(request);
  if (font == 0) {
    Log2D(LogDebug, "ERROR : _create_font : WIN95 can't create the font : Check the values\n");
    // Takes the block off again, so that the answer replaces the arguments and not the block.
    k->StackPull(m);
    return a.Answer(kNil);
  }
  // The handle must be in the record before the object is made, since the script's value is built
  // from this block.
  SetRecordWord(m, block, kFontHandleWord, static_cast<int32_t>(font));
  // Counting the block as a sixth argument keeps index 0 on the channel.
  NativeArgs args(m, 6);  // the block on top of the arguments
  if (int r = MakeObjectOfBlock(m, args[0], ObjectTypeNumber(TypeFont2D), static_cast<int32_t>(font), 0, 0); r != 0) {
    // No object owns the font yet when creation fails, so it is deleted here; afterwards
    // ReleaseFontObject does it.
    FontDelete(font);
    return r;
  }
  return a.Answer(k->StackPull(m));
}

// fun [ObjWin ObjFont] ObjWin, and the same for the controls' kinds
int Native__AFFfontWindow(Machine* m) {
  NativeArgs a(m, 2);
  // The font is tested before the object, so a nil font answers the object unchanged, whatever it
  // is.
  if (a.Nil(1)) {
    Log2D(LogInfo, "AffectFont : Font object is NIL\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(0)) {
    Log2D(LogInfo, "AffectFont : Affetect object is NIL\n");
    return a.Answer(kNil);
  }
  // Windows, the three texts, push buttons, check boxes, combo and list
  // boxes: those whose window is in word 5.
  constexpr int32_t kTakers[] = {Kind2DWindow,     Kind2DStaticText, Kind2DEditLine, Kind2DEditText,
                                 Kind2DPushButton, Kind2DCheckBox,   Kind2DComboBox, Kind2DListBox};
  // Rich texts and trees are turned away here too, although ObjectWindow knows their windows.
  if (std::find(std::begin(kTakers), std::end(kTakers), HandleKind(m, a[0])) == std::end(kTakers)) {
    Log2D(LogInfo, "You can't affect a font to this type of object\n");
  } else if (WndHandle w = ObjectWindow(m, a[0]); w != 0) {
    // A second argument of another kind sends handle 0. The final 1 asks for a redraw.
    WndSend(w, kMsgSetFont, FontHandleOf(m, a[1]), 1);
  }
  return a.Answer(a[0]);
}
// One function serves all these names; it goes by the kind found at run time, and only the script
// types in the table differ.
constexpr NativeFunction Native__AFFfontText = Native__AFFfontWindow;
constexpr NativeFunction Native__AFFfontButton = Native__AFFfontWindow;
constexpr NativeFunction Native__AFFfontCheck = Native__AFFfontWindow;
constexpr NativeFunction Native__AFFfontCombo = Native__AFFfontWindow;
constexpr NativeFunction Native__AFFfontList = Native__AFFfontWindow;

// fun [ObjFont] I
int Native__DSfont(Machine* m) {
  NativeArgs a(m, 1);
  if (HandleKind(m, a[0]) == Kind2DFont) {
    int32_t font = RecordWord(m, a[0], kFontHandleWord);
    Log2D(LogInfo, "----> _DSfont id:%d\n", font);
    // Goes through the kernel, so the object and its font end together. A value that is no font
    // still answers 0.
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeFont2D), font);
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// fun [ObjFont S] [I I]
int Native__GETstringSize(Machine* m) {
  NativeArgs a(m, 2);
  const Font* font = FontOfValue(m, a[0]);
  ScriptBytes text;
  // A missing font or text measures [0 0], not nil.
  if (font == nullptr || !StringBytes(m, a[1], &text)) return a.AnswerTuple({0, 0});
  FontExtent e = font->Extent(std::string_view(reinterpret_cast<const char*>(text.data), text.length));
  return a.AnswerTuple({e.width, e.height});
}

// fun [ObjFont] ObjFont
int Native__SETdefaultFont(Machine* m) {
  NativeArgs a(m, 1);
  // Nil or another kind clears the default, and the answer is then nil.
  default_font = FontHandleOf(m, a[0]);
  return a.Answer(default_font == 0 ? kNil : a[0]);
}

// fun [] ObjFont
int Native__GETdefaultFont(Machine* m) {
  NativeArgs a(m, 0);
  if (default_font == 0) return a.Answer(kNil);
  // Only the handle is remembered, so the script's value is looked up among the live objects; nil
  // when there is none.
  int32_t record = Kernel()->ObjectFindByHandle(m, ObjectTypeNumber(TypeFont2D), static_cast<int32_t>(default_font));
  return a.Answer(record < 0 ? kNil : Kernel()->BlockGetField(m, record, 0));
}

// The count in each row must equal the one its function gives to NativeArgs.
const NativeRecord kFontPackage[] = {
    {"_CRfont", 5, Native__CRfont, "fun [ Chn I I I S ] ObjFont"},
    {"_AFFfontWindow", 2, Native__AFFfontWindow, "fun [ObjWin ObjFont] ObjWin"},
    {"_AFFfontText", 2, Native__AFFfontText, "fun [ObjText ObjFont ] ObjText"},
    {"_AFFfontButton", 2, Native__AFFfontButton, "fun [ObjButton ObjFont ] ObjButton"},
    {"_AFFfontCheck", 2, Native__AFFfontCheck, "fun [ObjCheck ObjFont ] ObjCheck"},
    {"_AFFfontCombo", 2, Native__AFFfontCombo, "fun [ObjBox ObjFont] ObjBox"},
    {"_AFFfontList", 2, Native__AFFfontList, "fun [ObjList ObjFont] ObjList"},
    {"_DSfont", 1, Native__DSfont, "fun [ ObjFont ] I"},
    {"_GETstringSize", 2, Native__GETstringSize, "fun [ ObjFont S ] [I I]"},
    {"_SETdefaultFont", 1, Native__SETdefaultFont, "fun [ObjFont] ObjFont"},
    {"_GETdefaultFont", 0, Native__GETdefaultFont, "fun [] ObjFont"},
};
static_assert(std::size(kFontPackage) == 11);

}  // namespace

int RegisterFontPackage(Machine* m) {
  default_font = 0;
  return RegisterPackage2D(m, "font.pkg", kFontPackage);
}
