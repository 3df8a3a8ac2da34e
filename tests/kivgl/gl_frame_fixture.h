// Engine frames on Mesa without the natives: a 64 x 64 window with an
// OpenGL context, a session in hardware mode, scenes read from text and
// their frames read back (bottom row first, RGBA).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/frame_gl.h"
#include "engine/modes.h"
#include "engine/node_update.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "platform/display/compose.h"
#include "platform/display/window.h"
#include "platform/gl/gl.h"
#include "platform/messages/window_state.h"
#include "scenefile/scene_reader.h"

// Every topology of the session drawn from display lists or by the
// direct-mode passes from the next frame on.
inline void SetStatic(Session3d* s, uint8_t isStatic) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    t->isStatic = isStatic;
    t->geometryChanged = 1;
  }
  s->topologiesChanged = 1;
}

// The first camera of the tree, depth first.
inline CameraNode* FindCamera(TreeNode* node) {
  for (TreeNode* n = node->firstChild; n != nullptr; n = n->next) {
    if (n->type == kTypeCamera) return static_cast<CameraNode*>(n);
    if (CameraNode* c = FindCamera(n)) return c;
  }
  return nullptr;
}
// The camera made current with the world matrices of its tree (the camera's
// becomes its view); the tree's top, the camera's ancestor below the root.
inline SceneNode* PrepareCamera(Session3d* s, CameraNode* camera) {
  auto* top = static_cast<SceneNode*>(static_cast<TreeNode*>(camera));
  while (top->parent != s->root) top = static_cast<SceneNode*>(top->parent);
  SessionSetCamera(s, camera);
  SceneUpdateNodeMatrix(s->root, nullptr, top, KMatrix(), 1.0f, true);
  return top;
}

class GlFrameTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  static intptr_t Plain(WndHandle w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return WndDefaultProc(w, message, wparam, lparam);
  }
  void SetUp() override {
    ASSERT_TRUE(GlAvailable());
    HardwareMode = 1;
    WndRegisterClass("frame gl test", Plain);
    WndCreateInfo info;
    info.class_name = "frame gl test";
    info.style = kStylePopup;
    info.width = info.height = kSize;
    window_ = WndCreateWindow(info);
    WndSetClientSize(window_, kSize, kSize, 0);
    dc_ = GlGetDc(window_);
    ASSERT_TRUE(GlSetPixelFormat(dc_, 1));
    context_ = GlCreateContext(dc_, 0);
    ASSERT_TRUE(GlMakeCurrent(dc_, context_));
    session_ = std::make_unique<Session3d>(true);
    ASSERT_TRUE(SessionCreateRoot(session_.get()));
  }
  void TearDown() override {
    session_.reset();
    GlDeleteContext(context_);
    GlReleaseDc(window_, dc_);
    WndDestroy(window_);
    HardwareMode = 0;
  }
  // Loads the scene, renders it through its first camera and reads it back.
  std::vector<uint8_t> Render(const std::string& scene, bool wire = false,
                              const SceneLoadHooks& hooks = SceneLoadHooks()) {
    Session3d* s = session_.get();
    EXPECT_EQ(SceneLoadFromString(s, scene.c_str(), s->root, 100, hooks), 0) << SceneLoadResult();
    return Frame(wire);
  }
  // Renders the loaded scene again in 0xRRGGBB, from the camera's topmost
  // ancestor below the root, and reads it back.
  std::vector<uint8_t> Frame(bool wire = false, uint32_t rgb = 0x0000ff, bool clear = true, bool ortho = false) {
    Session3d* s = session_.get();
    CameraNode* camera = FindCamera(s->root);
    EXPECT_NE(camera, nullptr);
    if (camera == nullptr) return {};
    SceneNode* top = PrepareCamera(s, camera);
    SessionRenderGl(s, (rgb >> 16 & 255) / 255.0f, (rgb >> 8 & 255) / 255.0f, (rgb & 255) / 255.0f, top, wire, ortho,
                    clear);
    Gl().Finish();
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    Gl().ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static std::array<int, 3> At(const std::vector<uint8_t>& p, int x, int y) {
    const uint8_t* q = p.data() + (y * kSize + x) * 4;
    return {q[0], q[1], q[2]};
  }
  WndHandle window_ = 0;
  uint32_t dc_ = 0, context_ = 0;
  std::unique_ptr<Session3d> session_;
};
