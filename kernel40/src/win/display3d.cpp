/*
 * Builds the lists of screen modes and of 3D devices that scripts ask for. Devices gather in one
 * table through RegisterDevice3D until Device3DClear empties it, while the modes are fetched from
 * DisplayModes on each call. Both list natives push one tuple per entry, walking from last to
 * first, and let ListFromStack join them by their count.
 */
#include "win/display3d.h"

#include <string>

#include "kernel/env.h"
#include "kernel/toplevel/baselib.h"
#include "kernel/toplevel/registration.h"
#include "win/log.h"

namespace {

struct Device3D {
  std::string name;
  std::string id;
};

std::vector<Device3D> devices;

int PushIntTuple(Machine* m, std::initializer_list<int32_t> fields) {
  // StackMakeTuple takes the fields with their count on top: {640, 480, 32} pushes 640, 480, 32
  // and then 3.
  for (int32_t f : fields)
    if (StackPush(m, IntValue(f)) != 0) return ErrMemory;
  if (StackPush(m, IntValue(static_cast<int32_t>(fields.size()))) != 0) return ErrMemory;
  return StackMakeTuple(m);
}

}  // namespace

int RegisterDevice3D(const char* name, const char* id) {
  if (name == nullptr) {
    LogWrite(LogError, "(!) Device name is null\n");
    return -1;
  }
  if (id == nullptr) {
    LogPrintf(LogError, "(!) Device id for '%s' is null\n", name);
    return -1;
  }
  if (devices.size() >= kDevice3DMax) {
    LogPrintf(LogError, "(!) Device table overflow. Only %d devices can be registered\n", kDevice3DMax);
    return -1;
  }
  devices.push_back({name, id});
  return 0;
}

void Device3DClear() { devices.clear(); }

int PushDisplayModeList(Machine* m, const std::vector<DisplayMode>& modes, const DisplayMode& current) {
  int32_t n = 0;
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    // A skipped mode must not be counted, since n has to equal the number of tuples pushed.
    if (it->frequency != current.frequency) continue;
    if (int r = PushIntTuple(m, {it->width, it->height, it->bits_per_pixel}); r != 0) return r;
    n++;
  }
  return ListFromStack(m, n);
}

int Native__ENUMdisplaySettings(Machine* m) {
  std::vector<DisplayMode> modes;
  DisplayMode current;
  DisplayModes(&modes, &current);
  return PushDisplayModeList(m, modes, current);
}

int Native_MX3getDeviceList(Machine* m) {
  int32_t n = 0;
  for (auto it = devices.rbegin(); it != devices.rend(); ++it, ++n) {
    // Each pair goes on as name, id and the field count 2.
    if (Mpushstrblox(m, it->name.c_str()) != 0 || Mpushstrblox(m, it->id.c_str()) != 0 ||
        StackPush(m, IntValue(2)) != 0 || StackMakeTuple(m) != 0)
      return ErrMemory;
  }
  return ListFromStack(m, n);
}

namespace {

constexpr NativeRecord kDisplayPackage[] = {
    {"_ENUMdisplaySettings", 0, Native__ENUMdisplaySettings, "fun [] [[I I I] r1]"},
};
constexpr NativeRecord kDevice3DPackage[] = {
    {"MX3getDeviceList", 0, Native_MX3getDeviceList, "fun [] [[S S] r1]"},
};

}  // namespace

// The 1 is the number of records in the table and has to grow with it.
int RegisterDisplayPackage(Machine* m) { return PackageRegisterRecords(m, "Display", 1, kDisplayPackage); }

int RegisterDevice3DPackage(Machine* m) { return PackageRegisterRecords(m, "Device3D", 1, kDevice3DPackage); }
