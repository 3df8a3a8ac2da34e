// Bitmaps for the natives' tests: made by the plug-in's own natives and kept
// on the machine's stack, so that they survive the collections of the
// stressed runs; each is then named by its stack slot.
#pragma once

#include <string>

#include "gfx2d/gfx2d_fixture.h"
#include "kernel/log.h"
#include "kernel/records2d.h"
#include "kernel/veskobj.h"
#include "platform/handles/address_table.h"
#include "support/log_capture.h"

// The channel every test bitmap belongs to.
inline const Arg kChannel = I(7);

class BitmapTest : public Gfx2DTest {
 protected:
  void SetUp() override {
    Gfx2DTest::SetUp();
    env_slot_ = StackGetTop(m);
  }
  // The test's bitmaps go as a closing channel's do, so their pixels are freed.
  void TearDown() override {
    ObjectDestroyChannelObjects(m, kChannel.word);
    Gfx2DTest::TearDown();
  }
  // Kept bitmaps lie above the plug-in's environment.
  NativeFunction N(const char* name) { return Native2D(m, StackGetAt(m, env_slot_, 0), name); }
  // A bitmap made by `creator` (channel, width, height), kept; its slot.
  int32_t Make(const char* creator, int32_t width, int32_t height) {
    Value v = CallNative(m, N(creator), {kChannel, I(width), I(height)});
    return Keep(v);
  }
  int32_t Make24(int32_t width, int32_t height) { return Make("_CRbitmap", width, height); }
  int32_t Make8(int32_t width, int32_t height) { return Make("_CRbitmap8", width, height); }
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  Value At(int32_t slot) { return StackGetAt(m, slot, 0); }
  // The record behind a kept bitmap; valid until the next allocation.
  int32_t* Record(int32_t slot) {
    Value handle = At(slot);
    Value record = BlockGetField(m, RefBlock(handle), Handle2DRecord);
    return reinterpret_cast<int32_t*>(BlockData(m, RefBlock(record)));
  }
  uint8_t* Pixel(int32_t slot, int32_t x, int32_t y) {
    int32_t* r = Record(slot);
    return AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels])) + y * r[BitmapPitch] +
           x * r[BitmapBytesPerPixel];
  }
  // The pixel memory as _GETbitmap gives it.
  std::string Bytes(int32_t slot) {
    int32_t* r = Record(slot);
    const uint8_t* p = AddressTableGetAs<uint8_t>(static_cast<uint32_t>(r[BitmapPixels]));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(r[BitmapPitch]) * r[BitmapHeight]);
  }
  // Fills a 24-bit bitmap with a pattern that differs at every pixel.
  void Pattern(int32_t slot, int seed) {
    int32_t* r = Record(slot);
    for (int32_t y = 0; y < r[BitmapHeight]; y++)
      for (int32_t x = 0; x < r[BitmapWidth]; x++) {
        uint8_t* p = Pixel(slot, x, y);
        for (int c = 0; c < r[BitmapBytesPerPixel]; c++) p[c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 5 + seed);
      }
  }
  // The native gives back the kept bitmap itself.
  void ExpectReturnsHeld(const char* native, const std::vector<Arg>& args, int32_t slot) {
    std::string result = Call(native, args);
    EXPECT_EQ(result, Show(m, At(slot))) << native;
  }
  std::string Call(const char* native, const std::vector<Arg>& args, int lists = 0) {
    return ShowCall(m, N(native), args, lists);
  }

 private:
  int32_t env_slot_ = 0;
};
