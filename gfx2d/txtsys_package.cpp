// txtsys.pkg: the modifier keys and the pointer as the input router keeps
// them, and the first two joysticks.
#include "native_args.h"
#include "packages.h"
#include "platform/joystick/joystick.h"
#include "platform/messages/input.h"
#include "registration.h"

// Reads input state for scripts and answers it as integers. Held modifiers become a bit mask, so
// shift (1) with menu (4) gives 5, while the pointer and a joystick come back as tuples. _joystick
// tests for a nil index before reading it as an integer, and a failed read also answers nil.
// RegisterTxtsysPackage binds these functions to their script names.
int Native__keybdstate(Machine* m) {
  int32_t state =
      (InputKeyHeld(kVkShift) ? 1 : 0) | (InputKeyHeld(kVkControl) ? 2 : 0) | (InputKeyHeld(kVkMenu) ? 4 : 0);
  return NativeArgs{m, 0}.Answer(IntValue(state));
}

int Native__GETscreenPos(Machine* m) {
  int x = 0, y = 0;
  InputPointerPosition(&x, &y);
  return NativeArgs{m, 0}.AnswerTuple({x, y});
}

int Native__joystick(Machine* m) {
  NativeArgs args{m, 1};
  JoystickPosition p;
  if (args.Nil(0) || !JoystickRead(args.Int(0), &p)) return args.Answer(kNil);
  return args.AnswerTuple({p.x, p.y, p.z, static_cast<int32_t>(p.buttons)});
}

int RegisterTxtsysPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"_keybdstate", 0, Native__keybdstate, "fun [] I"},
      {"_GETscreenPos", 0, Native__GETscreenPos, "fun [] [I I]"},
      {"_joystick", 1, Native__joystick, "fun [I] [I I I I]"},
  };
  return RegisterPackage2D(m, "txtsys.pkg", kRows);
}
