/*
 * Builds a script control from a ControlKind, which supplies the sizes, messages, window
 * description and subclass procedure that differ between kinds. CreateControl checks the
 * arguments, pushes a handle block, fills its record, creates the window, and then subclasses,
 * dresses and shows it before an object is made of the block. The block stays on top of the
 * native's arguments all the while, so an exit that answers nil after the push must first pull it,
 * as DropControlBlock does.
 */
#include "control_create.h"

#include <string>

#include "bitmap.h"
#include "control_record.h"
#include "edit_text.h"
#include "font_package.h"
#include "handle_block.h"
#include "kernel/log.h"
#include "native_args.h"
#include "platform/controls/controls.h"
#include "platform/messages/dialogs.h"
#include "script_strings.h"
#include "window_flags.h"

namespace {

// The creation text: cut to the buffer, or refused when it does not fit.
std::string CreationText(Machine* m, Value text, const ControlKind& c) {
  ScriptBytes bytes;
  if (!StringBytes(m, text, &bytes)) return {};
  // One byte of the buffer is kept for the NUL: with a text_size of 16, a text of 20 bytes is cut
  // to 15, or refused if the kind has a text_too_long message.
  auto room = static_cast<size_t>(c.text_size - 1);
  if (bytes.length > room && c.text_too_long != nullptr) {
    Log2D(LogInfo, "%s", c.text_too_long);
    return {};
  }
  std::string out(reinterpret_cast<const char*>(bytes.data), std::min(bytes.length, room));
  // The window's text ends at its first NUL, as the buffer's would.
  return out.substr(0, out.find('\0'));
}

}  // namespace

void ShowButtonBitmap(Machine* m, Value button, Value bitmap) {
  uint32_t dib = 0;
  if (bitmap != kNil) {
    int32_t* record = BitmapRecordOf(m, bitmap);
    MakeBitmapDib(record);
    dib = static_cast<uint32_t>(record[BitmapDib]);
  }
  // For a nil bitmap both the record word and the button's image become 0, which clears the
  // earlier picture.
  SetRecordWord(m, button, kBitmapButtonImageWord, static_cast<int32_t>(dib));
  WndSend(ObjectWindow(m, button), kMsgButtonSetImage, kImageBitmap, static_cast<intptr_t>(dib));
}

// The kept procedure is still null for messages that reach the first control's new procedure
// before SubclassControl has stored the old one.
intptr_t CallClass(WndProc kept, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return kept != nullptr ? kept(w, message, wparam, lparam) : WndDefaultProc(w, message, wparam, lparam);
}

WndCreateInfo ControlWindowInfo(const char* class_name, const ControlPlacement& p) {
  WndCreateInfo info;
  info.class_name = class_name;
  info.style = kStyleChild;
  info.x = p.x, info.y = p.y, info.width = p.width, info.height = p.height;
  return info;
}

int CreateControl(Machine* m, const ControlKind& c) {
  MachineInterface* k = Kernel();
  // Kinds without a text take seven arguments.
  int32_t count = c.text_size > 0 || c.bitmap ? 8 : 7;
  NativeArgs a(m, count);
  if (a.Nil(0)) {
    Log2D(LogDebug, "%s", c.nil_channel);
    return a.Answer(kNil);
  }
  if (a.Nil(1)) {
    Log2D(LogDebug, "%s", c.nil_parent);
    return a.Answer(kNil);
  }
  // A destroyed bitmap has no pixels to show.
  if (c.bitmap && !a.Nil(2) && BitmapDestroyed(BitmapRecordOf(m, a[2]), "_CRbuttonBitmap : ")) return a.Answer(kNil);
  // Taken before the push, while a still describes the top of the stack.
  std::string text = c.bitmap || c.text_size == 0 ? std::string() : CreationText(m, a[7], c);
  if (PushHandleBlock(m, c.kind, c.bitmap ? kBitmapButtonRecordWords : kControlRecordWords) != 0) {
    if (c.no_memory != nullptr) Log2D(LogDebug, "%s", c.no_memory);
    return -1;
  }
  if (c.keep_text) {
    if (k->StackPushBuffer(m, text.data(), static_cast<int32_t>(text.size())) != 0) return -1;
    // Pulling the new string uncovers the handle block again, so the peek at 0 below finds the
    // block. The string is kept before any line end conversion.
    Value kept = k->StackPull(m);
    k->BlockSetField(m, RefBlock(k->StackPeek(m, 0)), Handle2DSource, kept);
  }
  NativeArgs args(m, count + 1);  // the block on top of the arguments
  Value block = k->StackPeek(m, 0);
  // A bitmap button has its bitmap at index 2, which moves the placement to 3 to 7; other kinds
  // have it at 2 to 6.
  int32_t at = c.bitmap ? 3 : 2;
  ControlPlacement p{args.Int(at), args.Int(at + 1), args.Int(at + 2), args.Int(at + 3), args.Int(at + 4)};
  if (c.bitmap) k->BlockSetField(m, RefBlock(block), Handle2DSource, args[2]);
  const int32_t words[] = {p.x, p.y, p.width, p.height, p.flags};
  for (int32_t i = 0; i < 5; i++) SetRecordWord(m, block, i, words[i]);
  k->BlockSetField(m, RefBlock(block), Handle2DParent, args[1]);
  if (HandleKind(m, args[1]) != Kind2DWindow) return DropControlBlock(m, a, LogInfo, c.not_window);
  WndHandle parent = static_cast<WndHandle>(RecordWord(m, args[1], WindowHandle));
  bool dialog = (RecordWord(m, args[1], WindowFlags) & WN_DIALOG) != 0;
  ControlsRegisterClasses();
  uint16_t id = 0;
  WndCreateInfo info = c.window(p, dialog, &id);
  // Must come before c_str() is taken, as info.text points into this string until the window is
  // created.
  if (c.lf_to_crlf) text = ConvertLfToCrLf(text);
  if (c.bitmap || c.text_size > 0) info.text = c.bitmap ? "bidi" : text.c_str();
  info.parent = parent;
  WndHandle window = WndCreateWindow(info);
  if (window == 0) return DropControlBlock(m, a, c.not_created_level, c.not_created);
  ControlSetId(window, id);
  // The parent is told which identifier is its default button; PressDefaultButton later asks the
  // parent for it when Enter is pressed.
  if ((c.kind == Kind2DPushButton || c.bitmap) && (info.style & kButtonKindMask) == kButtonDefaultPush)
    WndSend(parent, kMsgDialogSetDefaultId, id, 0);
  block = k->StackPeek(m, 0);
  // The window handle has to be in the record before ShowButtonBitmap, which finds the window
  // through the block.
  SetRecordWord(m, block, c.bitmap ? kBitmapButtonWindowWord : kControlWindowWord, static_cast<int32_t>(window));
  if (c.subclass != nullptr) SubclassControl(window, c.subclass, c.class_proc);
  if (c.bitmap)
    ShowButtonBitmap(m, block, args[2]);
  else
    ApplyDefaultFont2D(window);
  bool hidden = c.hidden_flag != 0 && (p.flags & c.hidden_flag) != 0;
  if (hidden && c.hidden_note != nullptr) Log2D(LogInfo, "%s", c.hidden_note);
  return ShowControlObject(m, a, args[0], c.type, window, parent, hidden);
}

int DropControlBlock(Machine* m, const NativeArgs& a, int level, const char* message) {
  if (message != nullptr) Log2D(level, "%s", message);
  // With the block gone, the stack again ends with the arguments that a counts, as Answer expects.
  Kernel()->StackPull(m);
  return a.Answer(kNil);
}

void SubclassControl(WndHandle window, WndProc proc, WndProc* class_proc) {
  WndProc previous = WndSubclass(window, proc);
  // One slot serves all controls of a kind, so they must share a window class; later controls
  // leave the first procedure in place.
  if (*class_proc == nullptr) *class_proc = previous;
}

int ShowControlObject(Machine* m, const NativeArgs& a, Value channel, ObjectType2D type, WndHandle window,
                      WndHandle parent, bool hidden) {
  WndShowWindow(window, hidden ? kShowHide : kShowNormal);
  WndUpdate(window);
  if (int r = MakeObjectOfBlock(m, channel, ObjectTypeNumber(type), static_cast<int32_t>(window),
                                ObjectTypeNumber(TypeWindow2D), static_cast<int32_t>(parent));
      r != 0)
    return r;
  // The value on top is pulled first, so that Answer works on the native's arguments alone.
  return a.Answer(Kernel()->StackPull(m));
}
