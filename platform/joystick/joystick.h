// Joysticks by number through the Linux joystick interface: the devices
// js0, js1, ... of /dev/input, or of the directory VESK_JOYSTICKS names
// (tests put files or pipes of joystick events there).
#pragma once

#include <cstdint>

struct JoystickPosition {
  int32_t x = 0, y = 0, z = 0;  // axes 0, 1 and 2 as 0 .. 65535 (32768 centred)
  uint32_t buttons = 0;         // bit n: button n held
};

// Joysticks the interface reads (0 and 1).
constexpr int kJoysticks = 2;

// The joystick's position after every event it has sent so far; false for
// a number outside 0 .. kJoysticks - 1 or a device that cannot be opened or
// read (it is opened again at the next call).
bool JoystickRead(int index, JoystickPosition* out);
// Closes the devices and forgets their state.
void JoystickCloseAll();
