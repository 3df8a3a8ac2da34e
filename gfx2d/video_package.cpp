// VIDEO.pkg: the capture drivers' names (platform/capture), the capture
// windows (capture_windows.h) and the string helpers that prepare frames
// for the codec and for bitmaps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capture_windows.h"
#include "native_args.h"
#include "packages.h"
#include "platform/capture/capture.h"
#include "plugin.h"
#include "registration.h"
#include "script_strings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stack [a]: a new string of what `make` builds from a's bytes.
template <class Make>
int NewFromOne(Machine* m, Make make) {
  NativeArgs args{m, 1};
  ScriptBytes a;
  if (!StringBytes(m, args[0], &a)) return args.Answer(kNil);
  Bytes out = make(a);
  return ReturnNewString(m, out.data(), out.size());
}

// Stack [a, b]: byte i of a new string `length` long is combine(a[i],
// b[i]), a byte missing from the shorter string counting as 0.
template <class Combine>
int NewFromTwo(Machine* m, bool as_long_as_a, Combine combine) {
  NativeArgs args{m, 2};
  ScriptBytes a, b;
  if (!StringBytes(m, args[0], &a) || !StringBytes(m, args[1], &b)) return args.Answer(kNil);
  size_t length = as_long_as_a ? a.length : b.length;
  Bytes out(length);
  for (size_t i = 0; i < length; i++) out[i] = combine(i < a.length ? a.data[i] : 0, i < b.length ? b.data[i] : 0);
  Kernel()->StackSetTop(m, Kernel()->StackGetTop(m) + 1);
  return ReturnNewString(m, out.data(), out.size());
}

// Pixels of `from` bytes to pixels of `to` bytes: the first three bytes
// kept, a fourth byte 0.
Bytes Repack(const ScriptBytes& in, size_t from, size_t to) {
  size_t pixels = in.length / from;
  Bytes out(pixels * to, 0);
  for (size_t k = 0; k < pixels; k++)
    for (size_t c = 0; c < 3; c++) out[k * to + c] = in.data[k * from + c];
  return out;
}

}  // namespace

int Native__ENUMcapDevices(Machine* m) {
  NativeArgs args{m, 1};
  std::string name;
  if (args.Nil(0) || !CaptureDriverName(args.Int(0), &name)) return args.Answer(kNil);
  return ReturnNewString(m, reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// In place: rows swapped first with last; the same string.
int Native__InvertCapBitmap(Machine* m) {
  NativeArgs args{m, 2};
  ScriptBytes image;
  if (!StringBytes(m, args[0], &image) || args.Nil(1)) return args.Answer(kNil);
  int32_t row = args.Int(1);
  if (row < 1) return args.Answer(args[0]);
  size_t r = static_cast<size_t>(row);
  if (image.length % r != 0) return args.Answer(kNil);
  for (size_t top = 0, bottom = image.length / r; top + 1 < bottom; top++, bottom--)
    std::swap_ranges(image.data + top * r, image.data + (top + 1) * r, image.data + (bottom - 1) * r);
  return args.Answer(args[0]);
}

int Native__c15to24(Machine* m) {
  return NewFromOne(m, [](const ScriptBytes& a) { return Bytes(a.data, a.data + a.length); });
}
int Native__c24to15(Machine* m) { return Native__c15to24(m); }
int Native__c15to32(Machine* m) {
  return NewFromOne(m, [](const ScriptBytes& a) { return Repack(a, 3, 4); });
}
int Native__c32to15(Machine* m) {
  return NewFromOne(m, [](const ScriptBytes& a) { return Repack(a, 4, 3); });
}

int Native__DifStr(Machine* m) {
  return NewFromTwo(m, true, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(b - a); });
}
int Native__AddStr(Machine* m) {
  return NewFromTwo(m, false, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); });
}

int RegisterVideoPackage(Machine* m) {
  constexpr NativeRecord kRows[] = {
      {"Video", -3, {}, nullptr},
      {"_ENUMcapDevices", 1, Native__ENUMcapDevices, "fun [I] S"},
      {"_CRcapWindow", 9, Native__CRcapWindow, "fun [Chn ObjWin I   I I I I I   I] Video"},
      {"_DScapWindow", 1, Native__DScapWindow, "fun [Video] Video"},
      {"_SETcapVideoStart", 3, Native__SETcapVideoStart, "fun [Video fun [Video u0 S] u1 u0] Video"},
      {"_SETcapVideoStop", 1, Native__SETcapVideoStop, "fun [Video] Video"},
      {"_DLGcapFormat", 1, Native__DLGcapFormat, "fun [Video] Video"},
      {"_DLGcapSource", 1, Native__DLGcapSource, "fun [Video] Video"},
      {"_InvertCapBitmap", 2, Native__InvertCapBitmap, "fun [S I] S"},
      {"_c15to24", 1, Native__c15to24, "fun [S] S"},
      {"_c24to15", 1, Native__c24to15, "fun [S] S"},
      {"_c15to32", 1, Native__c15to32, "fun [S] S"},
      {"_c32to15", 1, Native__c32to15, "fun [S] S"},
      {"_DifStr", 2, Native__DifStr, "fun [S S] S"},
      {"_AddStr", 2, Native__AddStr, "fun [S S] S"},
  };
  return RegisterPackage2D(m, "VIDEO.pkg", kRows);
}
