// text.pkg: static texts, edit lines and edit texts of script windows (all
// of the class "Edit"), their reflexes and the subclass procedure that sees
// their moves, sizes, characters and dropped files.
#include "text_package.h"

#include <string>
#include <string_view>

#include "control_create.h"
#include "control_keys.h"
#include "control_record.h"
#include "edit_text.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "packages.h"
#include "platform/controls/controls.h"
#include "platform/messages/input.h"
#include "reflexes.h"
#include "registration.h"
#include "script_strings.h"
#include "text_flags.h"
#include "window_messages.h"
#include "window_natives.h"

namespace {

// The creation and _SETtext buffers hold 32000 bytes, the NUL included.
constexpr int32_t kTextBuffer = 32000;
// Compared with the joined length plus one, so _ADDtext leaves at most 31996 bytes, while _SETtext
// takes up to 31999.
constexpr size_t kAddTextBound = 31997;
constexpr int32_t kMaxTextLimit = 32366;

// The class procedure of the first text control, which every later one
// calls.
WndProc text_class_proc = nullptr;

// Dead-machine test places of the text controls' own procedure.
constexpr int kDeadAfterMove = 205, kDeadAfterSize = 206, kDeadAfterChar = 207;

// Script reflexes run before the control's own handling: each case does its work and then falls
// out to the class procedure at the end. The one message kept from the class is a Return that a
// line-ok reflex took. Without a machine no reflex can run, and every message goes straight to the
// class.
intptr_t EditSubclassProc(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Machine* m = KernelMachine();
  if (m != nullptr) {
    switch (message) {
      case kMsgMove:
        // The position comes packed in one word, x in the low 16 bits and y in the next 16:
        // 0x00140064 gives x = 100 and y = 20.
        RunTextMoveReflex(m, w, static_cast<int32_t>(lparam & 0xFFFF), static_cast<int32_t>((lparam >> 16) & 0xFFFF));
        DeadTest(kDeadAfterMove);
        break;
      case kMsgSize:
        RunTextSizeReflex(m, w);
        DeadTest(kDeadAfterSize);
        break;
      case kMsgChar:
        // A Return is swallowed only when the reflex was really started. In a static text, an edit
        // text or an edit line without the reflex the call gives 0, and the character goes on to
        // the class like any other.
        if (wparam == kVkReturn && FireLineOkReflex(m, w)) {
          // A failing line-ok reflex ends the machine here, not later.
          DeadTest(kDeadAfterChar);
          return 0;
        }
        // The Tab still reaches the class procedure after the control switch, since this case does
        // not return.
        if (wparam == kVkTab) TabToNextControl(m, w, TypeText2D);
        DeadTest(kDeadAfterChar);
        break;
      case kMsgDropFiles:
        // The 4 is the reflex number that _CBtextDropFile sets; the two must stay equal.
        HandleDropFiles(m, w, static_cast<uint32_t>(wparam), TypeText2D, 4);
        DeadTest(kDeadAfterChar);
        break;
      default: break;
    }
  }
  return CallClass(text_class_proc, w, message, wparam, lparam);
}

// The styles of the ET_ flags each kind honours (static text, edit line,
// edit text).
struct FlagStyle {
  // One bit of the script's flag word, with the window style and extended style bits it adds. The
  // index into honoured is the column that the three Info functions pass to TextInfo: 0, 1 or 2.
  int32_t flag;
  uint32_t style, ex_style;
  bool honoured[3];
};
// Flags without a row here add no style from this table. ET_TABFOCUS is handled in TextInfo
// because it also depends on the dialog, ET_HIDDEN is handed over in the ControlKind tables, and
// ET_TRANSPARENT acts in ApplyTextTransparency.
constexpr FlagStyle kFlagStyles[] = {
    {ET_HSCROLL, kStyleHScroll, 0, {true, true, true}},      {ET_VSCROLL, kStyleVScroll, 0, {true, false, true}},
    {ET_ALIGN_CENTER, kEditCenter, 0, {true, true, true}},   {ET_LOWERCASE, kEditLowercase, 0, {true, true, true}},
    {ET_NUMBER, kEditNumber, 0, {true, true, true}},         {ET_PASSWORD, kEditPassword, 0, {false, true, false}},
    {ET_BORDER, kStyleBorder, 0, {true, true, true}},        {ET_ALIGN_RIGHT, kEditRight, 0, {true, false, true}},
    {ET_AHSCROLL, kEditAutoHScroll, 0, {true, true, true}},  {ET_AVSCROLL, kEditAutoVScroll, 0, {true, false, true}},
    {ET_UPBORDER, kStyleDialogFrame, 0, {true, true, true}}, {ET_SIZEBOX, kStyleThickFrame, 0, {true, false, true}},
    {ET_DOWN, 0, kExStyleClientEdge, {true, true, true}},    {ET_DRAGDROP, 0, kExStyleAcceptFiles, {true, true, true}},
};

// Starts from the placement's general window info, adds the kind's base styles, then the style of
// each flag that is both set and honoured for the column. Other flags are dropped silently: 0x44
// (centre and password) gives a static text only the centring, but gives an edit line both.
WndCreateInfo TextInfo(int column, uint32_t base, const ControlPlacement& p, bool dialog) {
  WndCreateInfo info = ControlWindowInfo(kEditClass, p);
  info.style |= base;
  for (const FlagStyle& f : kFlagStyles) {
    if ((p.flags & f.flag) == 0 || !f.honoured[column]) continue;
    info.style |= f.style;
    info.ex_style |= f.ex_style;
  }
  // A static text takes tab stops only in a dialog.
  if ((p.flags & ET_TABFOCUS) != 0 && (column != 0 || dialog)) info.style |= kStyleTabStop;
  return info;
}

// The three Info functions have one signature so that the ControlKind tables can point at them.
// Each gives the control the id 0, so controls of this package cannot be told apart by id, only by
// window.
WndCreateInfo StaticTextInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  *id = 0;
  // A static text is a read-only multi-line edit control, which is why the line count, scrolling
  // and line deletion natives work on it as they do on an edit text.
  return TextInfo(0, kEditMultiline | kEditWantReturn | kEditReadOnly, p, dialog);
}
// No base style: leaving out kEditMultiline is what makes this a single line.
WndCreateInfo EditLineInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  *id = 0;
  return TextInfo(1, 0, p, dialog);
}
WndCreateInfo EditTextInfo(const ControlPlacement& p, bool dialog, uint16_t* id) {
  *id = 0;
  return TextInfo(2, kEditMultiline | kEditWantReturn, p, dialog);
}

// The values are positional and must follow the member order of ControlKind. All three kinds name
// the same type, window procedure and text_class_proc slot, so one reflex set and one saved class
// procedure serve them all; a kind is told from the others by its first value, which HandleKind
// later returns.
const ControlKind kStaticText{Kind2DStaticText,
                              kTextBuffer,
                              "String too long\n",
                              true,
                              true,
                              ET_HIDDEN,
                              nullptr,
                              TypeText2D,
                              EditSubclassProc,
                              &text_class_proc,
                              StaticTextInfo,
                              "_CRtext : channel NIL\n",
                              "_CRtext : parent NIL\n",
                              "_create_text : Can't Alloc ULVEK Memory\n",
                              "_create_text Parent of a text object must be a window\n",
                              "_create_text : Error in creating the WIN95 Object - Check the values\n",
                              LogInfo};
const ControlKind kEditLine{Kind2DEditLine,
                            kTextBuffer,
                            "String too long\n",
                            false,
                            false,
                            ET_HIDDEN,
                            nullptr,
                            TypeText2D,
                            EditSubclassProc,
                            &text_class_proc,
                            EditLineInfo,
                            "_CReditLine : channel NIL\n",
                            "_CReditLine : parent NIL\n",
                            "_create_edit_line : Error in alloc ULVEK Memory\n",
                            "Parent of a Edit Line must be a window\n",
                            "_create_edit_line : Error in creating the WIN Object - Check the values\n",
                            LogDebug};
const ControlKind kEditText{Kind2DEditText,
                            kTextBuffer,
                            "String too long\n",
                            false,
                            true,
                            ET_HIDDEN,
                            "Fenetre texte Hidden\n",
                            TypeText2D,
                            EditSubclassProc,
                            &text_class_proc,
                            EditTextInfo,
                            "_CReditText : channel NIL\n",
                            "_CReditText : parent NIL\n",
                            "_create_edit_text : Error in alloc ULVEK Memory\n",
                            "CreateEditText : Parent must be a window\n",
                            "_create_edit_text : Error in creating the WIN Obj - Check the values\n",
                            LogDebug};

int Native__CRtext(Machine* m) { return CreateControl(m, kStaticText); }
int Native__CReditLine(Machine* m) { return CreateControl(m, kEditLine); }
int Native__CReditText(Machine* m) { return CreateControl(m, kEditText); }

// The reflex numbers below are a contract with the code that fires them: FireLineOkReflex starts
// number 3 and the dropped-files case passes 4. Renumbering one side alone would run the wrong
// script function.
int SetReflex(Machine* m, int32_t reflex) { return Kernel()->ObjectSetReflex(m, ObjectTypeNumber(TypeText2D), reflex); }
int Native__CBtext(Machine* m) { return SetReflex(m, 0); }
int Native__CBtextMove(Machine* m) { return SetReflex(m, 1); }
int Native__CBtextSize(Machine* m) { return SetReflex(m, 2); }
int Native__CBlineOk(Machine* m) { return SetReflex(m, 3); }
int Native__CBtextDropFile(Machine* m) { return SetReflex(m, 4); }

// Copies the bytes, so the result outlives later allocations, unlike the ScriptBytes it is read
// from. Nil gives an empty string, which means _SETtext with nil clears the text.
std::string Bytes(Machine* m, Value v) {
  ScriptBytes b;
  if (!StringBytes(m, v, &b)) return {};
  return std::string(reinterpret_cast<const char*>(b.data), b.length);
}

// The static text's string (handle-block word 3).
std::string KeptText(Machine* m, Value object) {
  return Bytes(m, Kernel()->BlockGetField(m, RefBlock(object), Handle2DSource));
}

// Word 3 of the static text in argument 0 := a new string; 0 or -1.
int Keep(Machine* m, const NativeArgs& a, std::string_view text) {
  // The text must not be a view into a script string, because the push allocates; the callers pass
  // their own std::string. The push and pull leave the stack as it was, and a failed push leaves
  // the old string in place.
  MachineInterface* k = Kernel();
  if (k->StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) != 0) return -1;
  Value kept = k->StackPull(m);
  k->BlockSetField(m, RefBlock(a[0]), Handle2DSource, kept);
  return 0;
}

// Rich text is not counted here; natives that also serve it test for Kind2DRichText themselves.
bool IsTextKind(int32_t kind) { return kind == Kind2DStaticText || kind == Kind2DEditLine || kind == Kind2DEditText; }

// fun [ObjText S] ObjText
int Native__SETtext(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) return a.Answer(kNil);
  std::string text = Bytes(m, a[1]);
  // The limit includes the closing NUL, so 31999 bytes pass and 32000 are refused. A string that
  // is too long leaves the old text alone instead of being cut.
  if (text.size() >= static_cast<size_t>(kTextBuffer)) {
    Log2D(LogInfo, "String too long in _set_text\n");
    return a.Answer(a[0]);
  }
  int32_t kind = HandleKind(m, a[0]);
  if (!IsTextKind(kind) && kind != Kind2DRichText) {
    Log2D(LogInfo, "SetTExt : Object must be a Text Object ( static text , edition of line or edition of text )\n");
    return a.Answer(a[0]);
  }
  // The kept string is replaced before the window is written. If that fails, the native returns
  // with both still holding the old text; the other order could show a text that _GETtext does not
  // return.
  if (kind == Kind2DStaticText && Keep(m, a, text) != 0) return -1;
  WriteEditText(ObjectWindow(m, a[0]), text);
  return a.Answer(a[0]);
}

// fun [ObjText S] ObjText
int Native__ADDtext(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(1)) return a.Answer(a[0]);
  int32_t kind = HandleKind(m, a[0]);
  if (kind != Kind2DStaticText && kind != Kind2DEditText) {
    Log2D(LogInfo, "Can't add text on an item of type %d", kind);
    return a.Answer(a[0]);
  }
  WndHandle w = ObjectWindow(m, a[0]);
  std::string added = Bytes(m, a[1]);
  // The source depends on the kind: the user cannot type into a static text, so its kept string is
  // current, whereas an edit text must be read from the window to include what was typed.
  std::string text = kind == Kind2DStaticText ? KeptText(m, a[0]) : ReadEditText(w);
  // The extra one is for the NUL. With 31000 bytes present, 996 more make 31997 and pass, while
  // 997 are refused and the text stays unchanged.
  if (text.size() + added.size() + 1 > kAddTextBound) {
    Log2D(LogInfo, "_add_text : String too long\n");
    return a.Answer(a[0]);
  }
  text += added;
  if (kind == Kind2DStaticText && Keep(m, a, text) != 0) {
    Log2D(LogInfo, "_add_text : Mpushstrblox failed sur %s\n", text.c_str());
    return -1;
  }
  WriteEditText(w, text);
  return a.Answer(a[0]);
}

}  // namespace

// fun [ObjText] S, also _GETrichText
int Native__GETtext(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "Object is NIL\n");
    return a.Answer(kNil);
  }
  int32_t kind = HandleKind(m, a[0]);
  std::string text;
  if (kind == Kind2DStaticText) {
    text = KeptText(m, a[0]);
  } else if (kind == Kind2DEditLine || kind == Kind2DEditText || kind == Kind2DRichText) {
    text = ReadEditText(ObjectWindow(m, a[0]));
  } else {
    Log2D(LogInfo, "_get_text : Obj isn't a TEXT , EDIT_LINE or EDIT_TEXT Object\n");
    return a.Answer(kNil);
  }
  // The single argument is still on the stack and its slot becomes the result, so no Answer is
  // needed before this.
  return ReturnNewString(m, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// fun [ObjText I] S, also _GETrichTextLine
int Native__GETline(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_get_line : Object is NIL\n");
    return a.Answer(kNil);
  }
  std::string line = ReadEditLine(ObjectWindow(m, a[0]), a.Int(1));
  // The last two characters; those a shorter line lacks log 0.
  auto at = [&](size_t back) { return line.size() >= back ? static_cast<uint8_t>(line[line.size() - back]) : 0; };
  Log2D(LogInfo, "getline last char : %d %d\n", at(2), at(1));
  // Folds the two arguments into one result slot first, because ReturnNewString replaces only the
  // stack top. Without this step an argument would be left under the result.
  a.Answer(kNil);
  return ReturnNewString(m, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

namespace {

// fun [ObjText] I
int Native__GETlineCount(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "_get_linecount : Object is NIL\n");
    return a.Answer(IntValue(-1));
  }
  int32_t kind = HandleKind(m, a[0]);
  // An edit line is refused like a foreign object and gives -1, the same answer as for nil.
  if (kind != Kind2DStaticText && kind != Kind2DEditText) {
    Log2D(LogInfo, "_get_linecount ; Object is't a TEXT or EDIT_TEXT Object\n");
    return a.Answer(IntValue(-1));
  }
  return a.Answer(IntValue(static_cast<int32_t>(WndSend(ObjectWindow(m, a[0]), kMsgEditGetLineCount, 0, 0))));
}

// The text without line n and the LF that ends it (the last line: only its
// characters); false when there is no line n.
bool WithoutLine(std::string* text, int32_t n) {
  // Moves start past one LF for each line before n, then erases through the next LF. For
  // "a\nb\nc", n = 1 leaves "a\nc", n = 2 leaves "a\nb\n", and n = 3 fails because there are only
  // two LFs. After a closing LF there is one more, empty line: deleting it succeeds and changes
  // nothing.
  size_t start = 0;
  for (int32_t i = 0; i < n; i++) {
    size_t lf = text->find('\n', start);
    if (lf == std::string::npos) return false;
    start = lf + 1;
  }
  size_t lf = text->find('\n', start);
  text->erase(start, lf == std::string::npos ? std::string::npos : lf + 1 - start);
  return true;
}

// fun [ObjText I] ObjText
int Native__DELline(Machine* m) {
  NativeArgs a(m, 2);
  if (a.Nil(0)) {
    Log2D(LogInfo, "DelTextLine : Text Object is NIL\n");
    return a.Answer(a[0]);
  }
  if (a.Nil(1) || a.Int(1) < 0) {
    Log2D(LogInfo, "DelTextLine : line number must be >=0 \n");
    return a.Answer(a[0]);
  }
  int32_t kind = HandleKind(m, a[0]);
  if (kind != Kind2DStaticText && kind != Kind2DEditText) {
    Log2D(LogInfo, "DelTextLine : Parameter object must be a static text or an edit text\n");
    return a.Answer(a[0]);
  }
  WndHandle w = ObjectWindow(m, a[0]);
  std::string text = kind == Kind2DStaticText ? KeptText(m, a[0]) : ReadEditText(w);
  // A line number past the end leaves both the kept string and the window untouched, and the
  // script gets its object back as usual.
  if (!WithoutLine(&text, a.Int(1))) return a.Answer(a[0]);
  if (kind == Kind2DStaticText && Keep(m, a, text) != 0) return -1;
  WriteEditText(w, text);
  return a.Answer(a[0]);
}

}  // namespace

// fun [ObjText I I] ObjText, also _SCROLLrichText
int Native__SCROLLtext(Machine* m) {
  NativeArgs a(m, 3);
  int32_t kind = HandleKind(m, a[0]);
  WndHandle w = ObjectWindow(m, a[0]);
  if (kind == Kind2DStaticText || kind == Kind2DEditText) {
    // Relative scrolling: the first number is the characters across and the second the lines down,
    // counted from the present view.
    WndSend(w, kMsgEditLineScroll, static_cast<uintptr_t>(a.Int(1)), a.Int(2));
  } else if (kind == Kind2DRichText) {
    intptr_t at = WndSend(w, kMsgEditLineIndex, static_cast<uintptr_t>(a.Int(2)), 0) + a.Int(1);
    WndSend(w, kMsgEditSetSelection, static_cast<uintptr_t>(at), at);
    WndSend(w, kMsgEditScrollCaret, 0, 0);
  } else {
    Log2D(LogInfo, "ScrollText : Object must be a text edit or a static text\n");
  }
  return a.Answer(a[0]);
}

// fun [ObjText] I, also _GETrichTextFirstLine
int Native__GETfirstLine(Machine* m) {
  NativeArgs a(m, 1);
  if (a.Nil(0)) {
    Log2D(LogInfo, "Objet Texte is NIL\n");
    return a.Answer(IntValue(-1));
  }
  return a.Answer(IntValue(static_cast<int32_t>(WndSend(ObjectWindow(m, a[0]), kMsgEditGetFirstVisibleLine, 0, 0))));
}

namespace {

// fun [ObjText I] ObjText: as many single-line steps as lie between the
// first visible line read once and n, so it always ends.
int Native__SETfirstLine(Machine* m) {
  NativeArgs a(m, 2);
  WndHandle w = ObjectWindow(m, a[0]);
  int32_t n = a.Int(1);
  auto count = static_cast<int32_t>(WndSend(w, kMsgEditGetLineCount, 0, 0));
  // Valid lines run from 0 to count - 1; anything else, nil included, is logged and moves nothing.
  if (a.Nil(1) || n < 0 || n >= count) {
    Log2D(LogDebug, "Line index outside the text in _SETfirstLine\n");
    return a.Answer(a[0]);
  }
  auto first = static_cast<int32_t>(WndSend(w, kMsgEditGetFirstVisibleLine, 0, 0));
  for (int32_t i = first; i < n; i++) WndSend(w, kMsgEditScroll, kScrollLineDown, 0);
  for (int32_t i = first; i > n; i--) WndSend(w, kMsgEditScroll, kScrollLineUp, 0);
  return a.Answer(a[0]);
}

// fun [ObjText I] ObjText
int Native__SETtextSize(Machine* m) {
  NativeArgs a(m, 2);
  int32_t n = a.Int(1);
  // A limit outside 1 to 32366, or nil, is ignored without a log line; the script gets the object
  // back either way.
  if (!a.Nil(1) && n >= 1 && n <= kMaxTextLimit) {
    WndHandle w = ObjectWindow(m, a[0]);
    WndSend(w, kMsgEditLimitText, static_cast<uintptr_t>(n), 0);
    WndUpdate(w);
  }
  return a.Answer(a[0]);
}

}  // namespace

// fun [ObjText] ObjText, also _PAINTrichText
int Native__PAINTtext(Machine* m) {
  NativeArgs a(m, 1);
  WndHandle w = ObjectWindow(m, a[0]);
  // The whole area is marked for repainting with its background erased, and the paint message is
  // then sent, not posted, so it is handled before the native returns. The marking comes first
  // because painting covers only what is marked.
  WndInvalidate(w, nullptr, true);
  WndSend(w, kMsgPaint, 0, 0);
  return a.Answer(a[0]);
}

namespace {

// fun [ObjText] I
int Native__DStext(Machine* m) {
  NativeArgs a(m, 1);
  // Text objects are registered under their window handle, so the handle is the key for the
  // destruction. An object without a window has nothing to destroy and still answers 0; a negative
  // kernel code is passed on as the native's own failure.
  if (WndHandle w = ObjectWindow(m, a[0]); w != 0) {
    int r = Kernel()->ObjectDestroyByHandle(m, ObjectTypeNumber(TypeText2D), static_cast<int32_t>(w));
    if (r < 0) return r;
  }
  return a.Answer(IntValue(0));
}

// Each row's number is the count of arguments in its type string, and the native takes that many
// from the stack, so the three must change together. The size, position, show, focus and enable
// rows reuse the general window natives. The assertion below fixes the row count and must be
// changed with the table.
const NativeRecord kTextPackage[] = {
    {"_CRtext", 8, Native__CRtext, "fun [ Chn ObjWin I I I I I S ] ObjText"},
    {"_CReditLine", 8, Native__CReditLine, "fun [ Chn ObjWin I I I I I S ] ObjText"},
    {"_CReditText", 8, Native__CReditText, "fun [ Chn ObjWin I I I I I S ] ObjText"},
    {"_SETtext", 2, Native__SETtext, "fun [ ObjText S ] ObjText"},
    {"_ADDtext", 2, Native__ADDtext, "fun [ ObjText S ] ObjText"},
    {"_GETtext", 1, Native__GETtext, "fun [ ObjText ] S"},
    {"_GETline", 2, Native__GETline, "fun [ ObjText I ] S"},
    {"_GETlineCount", 1, Native__GETlineCount, "fun [ ObjText ] I"},
    {"_DELline", 2, Native__DELline, "fun [ObjText I] ObjText"},
    {"_SCROLLtext", 3, Native__SCROLLtext, "fun [ObjText I I ] ObjText"},
    {"_GETfirstLine", 1, Native__GETfirstLine, "fun [ ObjText ] I"},
    {"_SETfirstLine", 2, Native__SETfirstLine, "fun [ ObjText I ] ObjText"},
    {"_SETtextSize", 2, Native__SETtextSize, "fun [ ObjText I ] ObjText"},
    {"_PAINTtext", 1, Native__PAINTtext, "fun [ ObjText ] ObjText"},
    {"_CBtext", 3, Native__CBtext, "fun [ObjText fun [ ObjText u0] u1 u0] ObjText"},
    {"_CBtextMove", 3, Native__CBtextMove, "fun [ ObjText fun [ ObjText u0 I I ] u1 u0] ObjText"},
    {"_CBtextSize", 3, Native__CBtextSize, "fun [ ObjText fun [ ObjText u0 I I ] u1 u0] ObjText"},
    {"_CBlineOk", 3, Native__CBlineOk, "fun [ ObjText fun [ ObjText u0 S ] u1 u0] ObjText"},
    {"_CBtextDropFile", 3, Native__CBtextDropFile, "fun [ObjText fun[ObjText u0 I I [P r1]]u1 u0] ObjText"},
    {"_DStext", 1, Native__DStext, "fun [ObjText] I"},
    {"_GETtextSizePosition", 1, Native__GETwindowExSizePosition, "fun [ObjText] [ I I I I ]"},
    {"_GETtextPositionSize", 1, Native__GETwindowExPositionSize, "fun [ ObjText ] [I I I I]"},
    {"_SIZEtext", 5, Native__SIZEwindow, "fun [ ObjText I I I I] ObjText"},
    {"_POSITIONtext", 5, Native__POSITIONwindow, "fun [ ObjText I I I I ] ObjText"},
    {"_SHOWtext", 2, Native__SHOWwindow, "fun [ ObjText I ] ObjText"},
    {"_SETtextFocus", 1, Native__SETfocus, "fun [ ObjText ] ObjText"},
    {"_ENtext", 2, Native__ENwindow, "fun [ObjText I] ObjText"},
};
static_assert(std::size(kTextPackage) == 27);

}  // namespace

// The result tells the caller whether Return was used up, not whether the script succeeded: 0 if
// the window is no edit line or no reflex starts, 1 from the moment one has started. Even a failed
// push of the text gives 1. The outcome of the reflex call is dropped here, and the DeadTest in
// EditSubclassProc follows it.
int FireLineOkReflex(Machine* m, WndHandle window) {
  Value object = ObjectValueOf(m, TypeText2D, window);
  if (object == kNil || HandleKind(m, object) != Kind2DEditLine) return 0;
  if (ReflexStart(m, TypeText2D, window, 3) != 0) return 0;
  std::string text = ReadEditText(window);
  if (Kernel()->StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) != 0) return 1;
  Kernel()->ReflexCall(m, 1);
  return 1;
}

// Reads the flag from the record's flag word each time the colours are prepared. A window that is
// no text object, or one without the flag, keeps the background mode already set.
void ApplyTextTransparency(Machine* m, WndHandle control, uint32_t colors) {
  Value object = ObjectValueOf(m, TypeText2D, control);
  if (object != kNil && (RecordWord(m, object, kControlFlagsWord) & ET_TRANSPARENT) != 0)
    ControlColorsSetBackgroundMode(colors, kBackgroundTransparent);
}

int RegisterTextPackage(Machine* m) { return RegisterPackage2D(m, "text.pkg", kTextPackage); }
