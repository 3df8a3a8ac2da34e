// richtext.pkg: formatted texts of the class "RichEdit" (platform/controls),
// their character formats by ranges of script positions, lines, points and
// the click and drop-file reflexes.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "control_create.h"
#include "control_record.h"
#include "edit_text.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/controls/richedit.h"
#include "platform/messages/window_state.h"
#include "reflexes.h"
#include "registration.h"
#include "richtext.h"
#include "script_strings.h"
#include "text_flags.h"
#include "text_package.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

// The flags of _SETtextRichText and _ADDtextRichText.
constexpr int32_t RTF_FLAG_UNDERLINE = 1, RTF_FLAG_BOLD = 2, RTF_FLAG_ITALIC = 4, RTF_FLAG_STRIKED = 8,
                  RTF_FLAG_OFFSET = 16;
constexpr uint32_t kExStyleTransparent = 0x20;
// Texts must stay below this many bytes, so the longest is 31999; the size counts a line break as
// one LF, before the control's CR is added.
constexpr size_t kTextBuffer = 32000;
// A twip is a twentieth of a point, so a size of 10 becomes 250 twips, or 12.5 points.
constexpr int32_t kTwipsPerSize = 25;
// The dead-machine test after the reflexes of a rich text's procedure.
constexpr int kRichTextDeadTest = 212;

// The class's own procedure, kept from the first rich text.
WndProc rich_class_proc = nullptr;

// --- texts between scripts and the control ----------------------------------------
size_t LineEnds(std::string_view text, size_t first) {
  // The cut at the text's size lets callers pass a position past the end: for "a\nb" a first of 1
  // gives 0, and 2 or 99 gives 1.
  return static_cast<size_t>(std::count(text.begin(), text.begin() + std::min(first, text.size()), '\n'));
}

// The script positions start and end held to the text and in order, as
// control positions; an end of -1 is the text's end.
void ControlRange(std::string_view text, int32_t start, int32_t end, int32_t* a, int32_t* b) {
  // A start of -1 is simply held to 0; only an end of -1 means the text's end. For a text of 10
  // bytes, start 8 and end 3 come out as 3 to 8, and start 4 with end 50 as 4 to 10, before the
  // conversion to control positions.
  auto length = static_cast<int64_t>(text.size());
  int64_t s = std::clamp<int64_t>(start, 0, length);
  int64_t e = end == -1 ? length : std::clamp<int64_t>(end, 0, length);
  if (s > e) std::swap(s, e);
  *a = RichControlPosition(text, static_cast<size_t>(s));
  *b = RichControlPosition(text, static_cast<size_t>(e));
}

// --- the eight attributes ---------------------------------------------------------------
// Sets the format of the control range [a, b), keeping the selection; an
// empty range sets what text put there gets.
void ApplyRichTextFormat(WndHandle w, int32_t a, int32_t b, const RichCharFormat& format) {
  RichRange saved, range{a, b};
  // The selection is read before it is moved and put back last, since the format message works on
  // whatever is selected; a caller that has placed the caret, as _ADDtextRichText does, finds it
  // there again.
  WndSend(w, kMsgRichGetSelection, 0, reinterpret_cast<intptr_t>(&saved));
  WndSend(w, kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&range));
  WndSend(w, kMsgRichSetCharFormat, kRichSelection, reinterpret_cast<intptr_t>(&format));
  WndSend(w, kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&saved));
}

// The mask names the attribute to change and the effect bits give its new state, so switching bold
// off is the bold mask with no effect bit; attributes outside the mask keep their state.
RichCharFormat Effect(uint32_t mask, uint32_t effect, bool on) {
  RichCharFormat f;
  f.mask = mask;
  f.effects = on ? effect : 0;
  return f;
}

void ApplyRichTextBold(WndHandle w, int32_t a, int32_t b, bool on) {
  ApplyRichTextFormat(w, a, b, Effect(kRichMaskBold, kRichBold, on));
}
void ApplyRichTextItalic(WndHandle w, int32_t a, int32_t b, bool on) {
  ApplyRichTextFormat(w, a, b, Effect(kRichMaskItalic, kRichItalic, on));
}
void ApplyRichTextUnderline(WndHandle w, int32_t a, int32_t b, bool on) {
  ApplyRichTextFormat(w, a, b, Effect(kRichMaskUnderline, kRichUnderline, on));
}
void ApplyRichTextStrikeout(WndHandle w, int32_t a, int32_t b, bool on) {
  ApplyRichTextFormat(w, a, b, Effect(kRichMaskStrikeout, kRichStrikeout, on));
}
// The colour as make_rgb builds it, the automatic colour off.
void ApplyRichTextColor(WndHandle w, int32_t a, int32_t b, int32_t colour) {
  RichCharFormat f;
  f.mask = kRichMaskColour;
  f.colour = static_cast<uint32_t>(colour) & 0xFFFFFF;
  ApplyRichTextFormat(w, a, b, f);
}
// 25 twips a unit of size, held to what the fonts draw.
void ApplyRichTextSize(WndHandle w, int32_t a, int32_t b, int32_t size) {
  RichCharFormat f;
  f.mask = kRichMaskSize;
  // The product is taken in 64 bits so that a large size reaches the clamp instead of overflowing;
  // a negative size ends up as 0.
  f.height = static_cast<int32_t>(std::clamp<int64_t>(int64_t{kTwipsPerSize} * size, 0, kRichMaxTwips));
  ApplyRichTextFormat(w, a, b, f);
}
void ApplyRichTextOffset(WndHandle w, int32_t a, int32_t b, int32_t twips) {
  RichCharFormat f;
  f.mask = kRichMaskOffset;
  f.offset = std::clamp(twips, -kRichMaxTwips, kRichMaxTwips);
  ApplyRichTextFormat(w, a, b, f);
}
// A face of 32 bytes or more changes nothing.
void ApplyRichTextFace(WndHandle w, int32_t a, int32_t b, std::string_view face) {
  if (face.size() >= static_cast<size_t>(kRichFaceSize)) return;
  RichCharFormat f;
  f.mask = kRichMaskFace | kRichMaskCharset;
  f.charset = kRichDefaultCharset;
  std::memcpy(f.face, face.data(), face.size());
  ApplyRichTextFormat(w, a, b, f);
}

// Gives a view of the machine's own bytes, not a copy: a native that allocates or writes to the
// control before it is done with the text copies it into a std::string first. A value that is no
// string block gives an empty view.
std::string_view Bytes(Machine* m, Value v) {
  ScriptBytes s;
  if (!StringBytes(m, v, &s)) return {};
  // Up to the first NUL, as the control reads its texts.
  const char* data = reinterpret_cast<const char*>(s.data);
  return {data, strnlen(data, s.length)};
}

void Refresh(WndHandle w) {
  WndInvalidate(w, nullptr, true);
  WndUpdate(w);
}

// --- range natives ------------------------------------------------------------------
using Applier = void (*)(WndHandle w, int32_t a, int32_t b, int32_t value);

// (rich text, value, start, end): the attribute on the script range.
int RangeNative(Machine* m, Applier apply) {
  // The range is worked out from the text the control holds at the time of the call, so positions
  // shift once a script changes the text. The answer is nil without a window, otherwise the rich
  // text itself, which lets scripts chain calls.
  NativeArgs a(m, 4);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  int32_t from = 0, to = 0;
  ControlRange(ReadEditText(w), a.Int(2), a.Int(3), &from, &to);
  apply(w, from, to, a.Int(1));
  return a.Answer(a[0]);
}

// The lambda turns the script's integer into on or off: 0 clears the attribute and any other value
// sets it. The next three natives do the same.
int Native__SETboldRichText(Machine* m) {
  return RangeNative(m, [](WndHandle w, int32_t a, int32_t b, int32_t v) { ApplyRichTextBold(w, a, b, v != 0); });
}
int Native__SETitalicRichText(Machine* m) {
  return RangeNative(m, [](WndHandle w, int32_t a, int32_t b, int32_t v) { ApplyRichTextItalic(w, a, b, v != 0); });
}
int Native__SETunderlineRichText(Machine* m) {
  return RangeNative(m, [](WndHandle w, int32_t a, int32_t b, int32_t v) { ApplyRichTextUnderline(w, a, b, v != 0); });
}
int Native__SETstrikeoutRichText(Machine* m) {
  return RangeNative(m, [](WndHandle w, int32_t a, int32_t b, int32_t v) { ApplyRichTextStrikeout(w, a, b, v != 0); });
}
int Native__SETcolorRichText(Machine* m) { return RangeNative(m, ApplyRichTextColor); }
int Native__SETsizeRichText(Machine* m) { return RangeNative(m, ApplyRichTextSize); }
int Native__SEToffsetRichText(Machine* m) { return RangeNative(m, ApplyRichTextOffset); }

// fun [ObjRichText S I I] ObjRichText
int Native__SETfontRichText(Machine* m) {
  NativeArgs a(m, 4);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  if (a.Nil(1)) {
    Log2D(LogInfo, "NIL font in _SETfontRichText\n");
    return a.Answer(a[0]);
  }
  int32_t from = 0, to = 0;
  ControlRange(ReadEditText(w), a.Int(2), a.Int(3), &from, &to);
  ApplyRichTextFace(w, from, to, Bytes(m, a[1]));
  return a.Answer(a[0]);
}

// --- creation -----------------------------------------------------------------------
uint32_t StyleOf(int32_t f, bool child) {
  uint32_t style = kStyleVisible | kEditMultiline | kEditWantReturn;
  if (child) style |= kStyleChild;
  // ET_NOEDIT, ET_DOWN and ET_DRAGDROP have no row here, as _CRrichText deals with them itself:
  // the first by a message after creation, the others by extended styles.
  const std::pair<int32_t, uint32_t> rows[] = {
      {ET_AHSCROLL, kEditAutoHScroll},  {ET_AVSCROLL, kEditAutoVScroll}, {ET_ALIGN_CENTER, kEditCenter},
      {ET_ALIGN_RIGHT, kEditRight},     {ET_LOWERCASE, kEditLowercase},  {ET_BORDER, kStyleBorder},
      {ET_UPBORDER, kStyleDialogFrame}, {ET_HSCROLL, kStyleHScroll},     {ET_VSCROLL, kStyleVScroll},
      {ET_TABFOCUS, kStyleTabStop},     {ET_SIZEBOX, kStyleThickFrame},
  };
  for (auto [flag, bits] : rows)
    if ((f & flag) != 0) style |= bits;
  return style;
}

// Clicks and dropped files reach the reflexes before the class sees them;
// a reflex that fails or ends the machine ends it here.
intptr_t RichEditSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr && (message == kMsgLButtonUp || message == kMsgRButtonUp)) {
    Log2D(LogInfo, "Search for a reflex click in rich edit text\n");
    // The low 16 bits of lparam are x and the high 16 are y: 0x00140032 gives the reflex 50 and
    // 20.
    auto point = static_cast<uint32_t>(lparam);
    RunReflex(m, TypeRichText2D, w, 0, {static_cast<int32_t>(point & 0xFFFF), static_cast<int32_t>(point >> 16)});
    DeadTest(kRichTextDeadTest);
  }
  // A drop runs reflex 1, the slot that _CBrichTextDropFile fills, and the message still goes on
  // to the class afterwards.
  if (m != nullptr && message == kMsgDropFiles) {
    HandleDropFiles(m, w, static_cast<uint32_t>(wparam), TypeRichText2D, 1);
    DeadTest(kRichTextDeadTest);
  }
  // A reflex may have destroyed this very control, for instance by calling _DSrichText, and the
  // class procedure must not run for a window that is gone.
  if (!WndExists(w)) return 0;
  return rich_class_proc != nullptr ? rich_class_proc(w, message, wparam, lparam)
                                    : WndDefaultProc(w, message, wparam, lparam);
}

// fun [Chn ObjWin I I I I I S] ObjRichText
int Native__CRrichText(Machine* m) {
  MachineInterface* k = Kernel();
  NativeArgs a(m, 8);
  if (a.Nil(0)) {
    Log2D(LogDebug, "_CRrichEditText : channel is NIL\n");
    return a.Answer(kNil);
  }
  std::string text(Bytes(m, a[7]));
  // A text that is too long is dropped, but the control is still created, empty.
  if (text.size() >= kTextBuffer) {
    Log2D(LogInfo, "CreateRichText : String too long.\n");
    text.clear();
  }
  if (PushHandleBlock(m, Kind2DRichText, kControlRecordWords) != 0) {
    Log2D(LogDebug, "_create_edit_text : Error in alloc ULVEK Memory\n");
    return -1;
  }
  NativeArgs args(m, 9);  // the block on top of the arguments
  Value block = k->StackPeek(m, 0);
  // Words 0 to 4 of the record are x, y, width, height and flags as the script gave them; the
  // window handle is added once it exists.
  const int32_t words[] = {args.Int(2), args.Int(3), args.Int(4), args.Int(5), args.Int(6)};
  for (int32_t i = 0; i < 5; i++) SetRecordWord(m, block, i, words[i]);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, args[1]);
  WndHandle parent = 0;
  // Without a parent the control becomes a top-level window: it gets no child style, and the
  // kernel is given -1 as the parent type. A parent that is given must be a plug-in window, as its
  // record is read for the window handle.
  if (!args.Nil(1)) {
    if (HandleKind(m, args[1]) != Kind2DWindow)
      return DropControlBlock(m, a, LogInfo, "CreateEditText : Parent must be a window\n");
    parent = static_cast<WndHandle>(RecordWord(m, args[1], WindowHandle));
  }
  // Having the class stands for loading RICHED32.DLL.
  if (!RichEditRegisterClass()) return DropControlBlock(m, a, LogInfo, "Can't LOAD RICHED32.DLL\n");
  int32_t flags = words[4];
  WndCreateInfo info;
  info.class_name = kRichEditClass;
  // Created empty; the text goes in only at the end, once the procedure is replaced and the object
  // is registered.
  info.text = "";
  info.style = StyleOf(flags, parent != 0);
  info.ex_style = kExStyleTransparent;
  if ((flags & ET_DOWN) != 0) info.ex_style |= kExStyleClientEdge;
  if ((flags & ET_DRAGDROP) != 0) info.ex_style |= kExStyleAcceptFiles;
  info.x = words[0], info.y = words[1], info.width = words[2], info.height = words[3];
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0)
    return DropControlBlock(m, a, LogDebug, "_create_edit_text : Error in creating the WIN Obj - Check the values\n");
  if ((flags & ET_NOEDIT) != 0) WndSend(window, kMsgEditSetReadOnly, 1, 0);
  // Taken from the stack again, so the record is reached through its slot and not through a value
  // read before the window was created.
  block = k->StackPeek(m, 0);
  SetRecordWord(m, block, kControlWindowWord, static_cast<int32_t>(window));
  SubclassControl(window, RichEditSubclassProc, &rich_class_proc);
  // The channel goes under the block for ObjectCreate. The object's handle is the window's own,
  // which lets the window procedure find the object from w.
  if (k->StackPush(m, args[0]) != 0 || k->StackPush(m, block) != 0) return -1;
  int32_t parent_type = parent != 0 ? ObjectTypeNumber(TypeWindow2D) : -1;
  int r = k->ObjectCreate(m, ObjectTypeNumber(TypeRichText2D), static_cast<int32_t>(window), parent_type,
                          static_cast<int32_t>(parent));
  if (r != 0) return r;
  WriteEditText(window, text);
  return a.Answer(k->StackPull(m));
}

// --- whole texts --------------------------------------------------------------------
// The attributes of the flags on [a, b): all set or cleared.
void ApplyFlags(WndHandle w, int32_t a, int32_t b, int32_t flags) {
  // Each attribute is written whether or not its flag is set, so an absent flag clears it: flags
  // of 6 give bold and italic and remove underline, strikeout and the offset.
  ApplyRichTextUnderline(w, a, b, (flags & RTF_FLAG_UNDERLINE) != 0);
  ApplyRichTextStrikeout(w, a, b, (flags & RTF_FLAG_STRIKED) != 0);
  ApplyRichTextBold(w, a, b, (flags & RTF_FLAG_BOLD) != 0);
  ApplyRichTextItalic(w, a, b, (flags & RTF_FLAG_ITALIC) != 0);
  ApplyRichTextOffset(w, a, b, (flags & RTF_FLAG_OFFSET) != 0 ? 1 : 0);
}

// fun [ObjRichText S S I I I] ObjRichText: (text, face, size, colour, flags)
int Native__SETtextRichText(Machine* m) {
  NativeArgs a(m, 6);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  std::string text(Bytes(m, a[1]));
  if (text.size() > kTextBuffer - 1) {
    Log2D(LogDebug, "_SETtextRichText : string too long\n");
    return a.Answer(a[0]);
  }
  // The length in the control, where each LF has become CR LF: "ab\ncd" has 5 bytes and one LF, so
  // the formats cover 0 to 6. The text is written first because the formats need characters to act
  // on.
  auto length = static_cast<int32_t>(text.size() + LineEnds(text, text.size()));
  WriteEditText(w, text);
  if (!a.Nil(2)) ApplyRichTextFace(w, 0, length, Bytes(m, a[2]));
  ApplyRichTextColor(w, 0, length, a.Int(4));
  ApplyRichTextSize(w, 0, length, a.Int(3));
  ApplyFlags(w, 0, length, a.Int(5));
  return a.Answer(a[0]);
}

// fun [ObjRichText S S I I I] ObjRichText: appends in one format; nil
// size, colour and flags leave theirs as they are.
int Native__ADDtextRichText(Machine* m) {
  NativeArgs a(m, 6);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || a.Nil(1) || w == 0) return a.Answer(a[0]);
  std::string added(Bytes(m, a[1]));
  if (added.size() > kTextBuffer - 1) {
    Log2D(LogDebug, "_ADDtextRichText : string too long\n");
    return a.Answer(a[0]);
  }
  std::string present = ReadEditText(w);
  // Both sizes count a line break as one LF; 31990 bytes present leave room for 9 more.
  if (present.size() + added.size() >= kTextBuffer) {
    Log2D(LogDebug, "_ADDrichText : string too long\n");
    return a.Answer(a[0]);
  }
  auto end = static_cast<int32_t>(present.size() + LineEnds(present, present.size()));
  RichRange caret{end, end};
  // The caret goes to the end first: each format below is set on that empty range and puts the
  // caret back there, and the replacement then inserts the text at it, in these formats.
  WndSend(w, kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&caret));
  if (!a.Nil(2)) ApplyRichTextFace(w, end, end, Bytes(m, a[2]));
  if (!a.Nil(4)) ApplyRichTextColor(w, end, end, a.Int(4));
  if (!a.Nil(3)) ApplyRichTextSize(w, end, end, a.Int(3));
  // Nil flags count as 0 here, so underline, strikeout, bold, italic and offset are all cleared
  // for the added text.
  ApplyFlags(w, end, end, a.Nil(5) ? 0 : a.Int(5));
  std::string converted = ConvertLfToCrLf(added);
  WndSend(w, kMsgEditReplaceSelection, 0, reinterpret_cast<intptr_t>(converted.c_str()));
  Refresh(w);
  return a.Answer(a[0]);
}

// fun [ObjRichText I I] I: the script position of the character nearest
// to the client point.
int Native__GETcharFromPos(Machine* m) {
  NativeArgs a(m, 3);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  RichPoint point{a.Int(1), a.Int(2)};
  auto c = static_cast<size_t>(WndSend(w, kMsgEditCharFromPos, 0, reinterpret_cast<intptr_t>(&point)));
  int32_t p = RichScriptPosition(ReadEditText(w), c);
  Log2D(LogInfo, "Result = index %d\n", p);
  return a.Answer(IntValue(p));
}

// fun [ObjRichText] I: the LF of the script text.
int Native__GETlineCountRichText(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(IntValue(0));
  std::string text = ReadEditText(w);
  // Line breaks are counted, not lines: "ab\ncd" gives 1 and an empty text 0.
  return a.Answer(IntValue(static_cast<int32_t>(LineEnds(text, text.size()))));
}

// fun [ObjRichText I] ObjRichText: line n and the LF that ends it go (of
// the last line only its text).
int Native__DELlineRichText(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  if (a.Nil(1) || a.Int(1) < 0) return a.Answer(a[0]);
  std::string text = ReadEditText(w);
  auto n = static_cast<size_t>(a.Int(1));
  size_t s = 0;
  // Walks s to the first byte of line n, counted from 0, and stops at the end of the text if the
  // lines run out.
  for (size_t line = 0; line < n && s < text.size(); line++) {
    size_t lf = text.find('\n', s);
    s = lf == std::string::npos ? text.size() : lf + 1;
  }
  // A line past the end: an empty range, nothing changes.
  if (LineEnds(text, s) < n) return a.Answer(a[0]);
  size_t lf = text.find('\n', s);
  size_t e = lf == std::string::npos ? text.size() : lf + 1;
  // Exactly n LF come before s, so its control position is s + n, while e adds the LF before it.
  // For n = 1 in "ab\ncd\nef", s is 3 and e is 6, giving 4 to 8: "cd" with its CR LF.
  RichRange range{static_cast<int32_t>(s + n), static_cast<int32_t>(e + LineEnds(text, e))};
  WndSend(w, kMsgRichSetSelection, 0, reinterpret_cast<intptr_t>(&range));
  WndSend(w, kMsgEditReplaceSelection, 0, reinterpret_cast<intptr_t>(""));
  Refresh(w);
  return a.Answer(a[0]);
}

// fun [ObjRichText I] ObjRichText
int Native__SETbkgColorRichText(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ObjectWindow(m, a[0]);
  if (a.Nil(0) || w == 0) return a.Answer(kNil);
  WndSend(w, kMsgRichSetBackground, 0, static_cast<intptr_t>(static_cast<uint32_t>(a.Int(1)) & 0xFFFFFF));
  WndUpdate(w);
  return a.Answer(a[0]);
}

// fun [ObjRichText S] ObjRichText: the text is taken and not used.
int Native__RTFtoRichText(Machine* m) {
  NativeArgs a(m, 2);
  return a.Answer(a[0]);
}

// Stores the script's function in slot 0, which RichEditSubclassProc runs when a mouse button is
// released; slot 1 below is for dropped files. The numbers there and here must agree.
int Native__CBclickRichText(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeRichText2D), 0); }
int Native__CBrichTextDropFile(Machine* m) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeRichText2D), 1); }

// fun [ObjRichText] I
int Native__DSrichText(Machine* m) {
  NativeArgs a(m, 1);
  // When there is no window nothing is destroyed and the answer is still 0; only a negative result
  // of the destruction is passed on.
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0) {
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeRichText2D), static_cast<int32_t>(w));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// The number is the argument count: it has to agree with the type text and with the count the
// native gives to NativeArgs. From _GETrichText on, the rows reuse natives that edit texts and
// windows share.
constexpr NativeRecord kRows[] = {
    {"_CRrichText", 8, Native__CRrichText, "fun [ Chn ObjWin I I I I I S ] ObjRichText"},
    {"_SETboldRichText", 4, Native__SETboldRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETitalicRichText", 4, Native__SETitalicRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETunderlineRichText", 4, Native__SETunderlineRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETstrikeoutRichText", 4, Native__SETstrikeoutRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETcolorRichText", 4, Native__SETcolorRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETsizeRichText", 4, Native__SETsizeRichText, "fun [ ObjRichText I I I] ObjRichText"},
    {"_SEToffsetRichText", 4, Native__SEToffsetRichText, "fun [ ObjRichText I I I ] ObjRichText"},
    {"_SETfontRichText", 4, Native__SETfontRichText, "fun [ ObjRichText S I I ] ObjRichText"},
    {"_SETtextRichText", 6, Native__SETtextRichText, "fun [ ObjRichText S S I I I] ObjRichText"},
    {"_ADDtextRichText", 6, Native__ADDtextRichText, "fun [ ObjRichText S S I I I] ObjRichText"},
    {"_GETcharFromPos", 3, Native__GETcharFromPos, "fun [ ObjRichText I I ] I"},
    {"_GETlineCountRichText", 1, Native__GETlineCountRichText, "fun [ ObjRichText] I"},
    {"_DELlineRichText", 2, Native__DELlineRichText, "fun [ ObjRichText I ] ObjRichText"},
    {"_SETbkgColorRichText", 2, Native__SETbkgColorRichText, "fun [ ObjRichText I ] ObjRichText"},
    {"_RTFtoRichText", 2, Native__RTFtoRichText, "fun [ ObjRichText S ] ObjRichText"},
    {"_CBclickRichText", 3, Native__CBclickRichText, "fun [ ObjRichText fun [ ObjRichText u0 I I ] u1 u0] ObjRichText"},
    {"_CBrichTextDropFile", 3, Native__CBrichTextDropFile,
     "fun [ ObjRichText fun [ ObjRichText u0 I I [ P r1 ]] u1 u0 ] ObjRichText"},
    {"_DSrichText", 1, Native__DSrichText, "fun [ ObjRichText ] I"},
    {"_GETrichText", 1, Native__GETtext, "fun [ ObjRichText ] S"},
    {"_GETrichTextLine", 2, Native__GETline, "fun [ ObjRichText I ] S"},
    {"_GETrichTextFirstLine", 1, Native__GETfirstLine, "fun [ ObjRichText ] I"},
    {"_SCROLLrichText", 3, Native__SCROLLtext, "fun [ ObjRichText I I ] ObjRichText"},
    {"_PAINTrichText", 1, Native__PAINTtext, "fun [ ObjRichText ] ObjRichText"},
    {"_GETrichTextSizePosition", 1, Native__GETwindowExSizePosition, "fun [ ObjRichText ] [ I I I I ]"},
    {"_GETrichTextPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjRichText ] [ I I I I ]"},
    {"_SIZErichText", 5, Native__SIZEwindow, "fun [ ObjRichText I I I I ] ObjRichText"},
    {"_POSITIONrichText", 5, Native__POSITIONwindow, "fun [ ObjRichText I I I I ] ObjRichText"},
    {"_ENrichText", 2, Native__ENwindow, "fun [ ObjRichText I ] ObjRichText"},
};

}  // namespace

// Moves c up until it reaches p plus the LF counted so far; passing another LF puts the goal one
// further. Past the end no LF are counted, so the loop ends. For "a\nb" and p = 2, ends starts at
// 1 and c stops at 3, where "b" stands after CR LF.
int32_t RichControlPosition(std::string_view script, size_t p) {
  size_t c = p, ends = LineEnds(script, p);
  while (c != p + ends) {
    c++;
    if (c <= script.size() && script[c - 1] == '\n') ends++;
  }
  return static_cast<int32_t>(c);
}

// For "a\nb", control position 3 is script position 2. Among c characters there are at most c LF,
// so the difference does not go below 0.
int32_t RichScriptPosition(std::string_view script, size_t c) { return static_cast<int32_t>(c - LineEnds(script, c)); }

int RegisterRichTextPackage(Machine* m) { return RegisterPackage2D(m, "richtext.pkg", kRows); }
