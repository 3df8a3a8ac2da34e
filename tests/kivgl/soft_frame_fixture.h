// Software frames without the natives: a session made for the software
// renderer, scenes read from text and drawn into a 24-bit bitmap in memory
// (blue, green, red; top row first; rows padded to 4 bytes).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/modes.h"
#include "engine/scanlines.h"
#include "engine/software_frame.h"
#include "gl_frame_fixture.h"

struct SoftBitmap {
  // guard bytes of 0xcd follow the pixels.
  SoftBitmap(int32_t width, int32_t height, size_t guard = 0)
      : pitch((width * 3 + 3) & ~3), pixels(static_cast<size_t>(pitch * height) + guard, 0) {
    std::fill(pixels.end() - static_cast<std::ptrdiff_t>(guard), pixels.end(), 0xcd);
    view = {pixels.data(), pitch, width, height};
  }
  // Blue, green, red of column x, row y from the top.
  std::array<int, 3> At(int32_t x, int32_t y) const {
    const uint8_t* p = pixels.data() + y * pitch + x * 3;
    return {p[0], p[1], p[2]};
  }
  int32_t pitch;
  std::vector<uint8_t> pixels;
  BitmapView view;
};

class SoftFrameTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  void SetUp() override {
    HardwareMode = 0;
    ASSERT_TRUE(ScanlineDepthReserve(kScanlineDepthEntries));
    BuildShadeTables();
    session_ = std::make_unique<Session3d>(false);
    ASSERT_TRUE(SessionCreateRoot(session_.get()));
  }
  void Load(const std::string& scene, const SceneLoadHooks& hooks = SceneLoadHooks()) {
    Session3d* s = session_.get();
    ASSERT_EQ(SceneLoadFromString(s, scene.c_str(), s->root, 100, hooks), 0) << SceneLoadResult();
  }
  // A frame of the loaded scene through its first camera in 0xRRGGBB.
  void Frame(SoftBitmap& b, uint32_t rgb = 0x0000ff, bool clear = true, bool wire = false, bool ortho = false) {
    Session3d* s = session_.get();
    CameraNode* camera = FindCamera(s->root);
    ASSERT_NE(camera, nullptr);
    SceneNode* top = PrepareCamera(s, camera);
    SessionRenderSoft(s, b.view, (rgb >> 16 & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f, (rgb & 255) / 255.0f, top, wire,
                      ortho, clear);
  }
  std::unique_ptr<Session3d> session_;
};
