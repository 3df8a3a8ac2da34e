/*
 * Keeps a running position for each joystick by applying the events the kernel has queued since
 * the last call. JoystickRead opens the device on first use, drains it without blocking and copies
 * the position out. Descriptors and positions live in one static table under one mutex, which both
 * public functions hold while they touch it. A failed read closes the slot, so the next call opens
 * the device afresh.
 */
#include "platform/joystick/joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

struct Device {
  int fd = -1;
  JoystickPosition position;
};

struct Devices {
  std::mutex lock;
  Device devices[kJoysticks];
};

Devices& TheDevices() {
  static Devices d;
  return d;
}

std::string DevicePath(int index) {
  const char* dir = std::getenv("VESK_JOYSTICKS");
  return std::string(dir != nullptr && *dir != 0 ? dir : "/dev/input") + "/js" + std::to_string(index);
}

void Close(Device* d) {
  if (d->fd >= 0) close(d->fd);
  *d = Device{};
}

void Apply(const js_event& e, JoystickPosition* p) {
  // The driver sends the state at opening as events marked INIT; without the flag they apply like
  // later changes.
  uint8_t type = e.type & ~JS_EVENT_INIT;
  if (type == JS_EVENT_AXIS) {
    // Shifts -32768..32767 to 0..65535, so a centred 0 becomes 32768.
    int32_t v = static_cast<int32_t>(e.value) + 32768;
    if (e.number == 0) p->x = v;
    if (e.number == 1) p->y = v;
    if (e.number == 2) p->z = v;
  } else if (type == JS_EVENT_BUTTON && e.number < 32) {
    uint32_t bit = 1u << e.number;
    p->buttons = e.value != 0 ? p->buttons | bit : p->buttons & ~bit;
  }
}

// Reads every whole event waiting; false when the device is gone. A
// regular file ends (0) once read; a device or a pipe would block (EAGAIN).
bool Drain(Device* d) {
  js_event e;
  for (;;) {
    ssize_t n = read(d->fd, &e, sizeof e);
    if (n == static_cast<ssize_t>(sizeof e)) {
      Apply(e, &d->position);
      continue;
    }
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
    if (n < 0 && errno == EINTR) continue;
    return n > 0;  // a part of an event: drop it, keep the device
  }
}

}  // namespace

bool JoystickRead(int index, JoystickPosition* out) {
  if (index < 0 || index >= kJoysticks) return false;
  Devices& all = TheDevices();
  std::lock_guard<std::mutex> hold(all.lock);
  Device* d = &all.devices[index];
  if (d->fd < 0) {
    d->fd = open(DevicePath(index).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d->fd < 0) return false;
    // Each event carries one axis or button, so a new device starts centred with no button held.
    d->position = JoystickPosition{32768, 32768, 32768, 0};
  }
  if (!Drain(d)) {
    Close(d);
    return false;
  }
  *out = d->position;
  return true;
}

void JoystickCloseAll() {
  Devices& all = TheDevices();
  std::lock_guard<std::mutex> hold(all.lock);
  for (Device& d : all.devices) Close(&d);
}
