// The creation sequence every window-child control of a script shares:
// (channel, parent window, x, y, width, height, flags, text) to a control
// object whose handle is its window, with the kind's subclass procedure.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "native_args.h"
#include "object_types.h"
#include "platform/messages/window_state.h"

// The creation arguments that become the record's first five words.
struct ControlPlacement {
  int32_t x, y, width, height, flags;
};

struct ControlKind {
  int32_t kind;
  int32_t text_size;  // bytes of the creation buffer, its NUL included; 0: no text argument
  // A longer text is refused (the control starts empty, after this
  // message); null: it is cut to the buffer.
  const char* text_too_long;
  bool keep_text;           // handle-block word 3 := a string of the text
  bool lf_to_crlf;          // the window's text has CR LF line ends
  int32_t hidden_flag;      // a flag that creates the control hidden, 0 none
  const char* hidden_note;  // logged when it does, null none
  ObjectType2D type;
  WndProc subclass;     // null: the class's own procedure serves
  WndProc* class_proc;  // the first control's class procedure, kept
  // The window's class, styles and identifier.
  WndCreateInfo (*window)(const ControlPlacement& p, bool dialog, uint16_t* id);
  const char* nil_channel;
  const char* nil_parent;
  const char* no_memory;  // null: none
  const char* not_window;
  const char* not_created;
  int not_created_level;  // the log level of that message
  // A bitmap button: the bitmap after the parent, no text, the window in
  // word 6 and the bitmap's DIB in word 5.
  bool bitmap = false;
};

// A child window of the class at the placement.
WndCreateInfo ControlWindowInfo(const char* class_name, const ControlPlacement& p);

// The native's whole work for the kind; its result left as natives leave it.
int CreateControl(Machine* m, const ControlKind& c);

// The steps of a creation that the natives outside the table share, with the
// new handle block on top of the native's arguments a.
// The block dropped after the message at the level (null: none); nil answered.
int DropControlBlock(Machine* m, const NativeArgs& a, int level, const char* message);
// The window's procedure replaced by proc; the first one replaced is kept in
// *class_proc, for proc to call.
void SubclassControl(WndHandle window, WndProc proc, WndProc* class_proc);
// The window shown (or hidden) and painted, then the object of the block, a
// child of the parent window, on the channel: the native's answer.
int ShowControlObject(Machine* m, const NativeArgs& a, Value channel, ObjectType2D type, WndHandle window,
                      WndHandle parent, bool hidden = false);

// Word 5 of a bitmap button := the bitmap's DIB (made when it has none; 0
// for nil), and the button shows it.
void ShowButtonBitmap(Machine* m, Value button, Value bitmap);

// Calls the kept class procedure (the default one before it is known).
intptr_t CallClass(WndProc kept, WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam);
