// A session of the 3D natives kept on the stack, with the shells, loaded
// nodes and topology handles the node natives' tests work on, and the float
// results of the F natives printed as floats.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/session.h"
#include "kernel/env.h"
#include "kernel/veskobj.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"

class NodeNativesTest : public KivGlTest {
 protected:
  static constexpr int32_t kChannel = 7;
  void SetUp() override {
    KivGlTest::SetUp();
    s3d_ = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  }
  void TearDown() override {
    ObjectDestroyChannelObjects(m, IntValue(kChannel));
    KivGlTest::TearDown();
  }
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  Arg S3d() const { return Arg::Held(s3d_); }
  Session3d* Session() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }
  std::string Call(const char* name, const std::vector<Arg>& args, int lists = 0) {
    return ShowCall(m, N(name), args, lists);
  }
  // A new top-level shell's handle, kept.
  int32_t Shell() { return Keep(CallNative(m, N("M3createShell"), {S3d()})); }
  void Load(const std::string& text) { ASSERT_EQ(Call("M3loadString", {S3d(), text, kNilArg}), "0"); }
  // The newest node of the name, kept.
  int32_t Obj(const char* name) { return Keep(CallNative(m, N("M3getObj"), {S3d(), name})); }
  // The handle of the session's topology of that index, kept.
  int32_t Topo(int32_t index) {
    auto* t = static_cast<EngineObject*>(Session()->topologies.items[index]);
    Value tables = BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dNodes);
    return Keep(RefValue(FindObjectHandle(m, RefBlock(tables), t->slot)));
  }
  SceneNode* Node(int32_t held) { return SceneNodeFromH3d(m, StackGetAt(m, held, 0)); }
  // The result with every non-tuple field read as a float.
  std::string Floats(const char* name, const std::vector<Arg>& args) {
    return ShowFloats(CallNative(m, N(name), args));
  }
  std::string ShowFloats(Value v) {
    if (v == kNil) return "nil";
    if (!ValueIsRef(v)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", ValueFloat(v));
      return text;
    }
    std::string out = "(";
    for (int32_t i = 0; i < BlockSize(m, RefBlock(v)); i++)
      out += (i ? " " : "") + ShowFloats(BlockGetField(m, RefBlock(v), i));
    return out + ")";
  }
  int32_t s3d_ = 0;
};

// A vector argument [x y z] of integers or of floats.
inline Arg V(int32_t x, int32_t y, int32_t z) { return T({I(x), I(y), I(z)}); }
inline Arg VF(float x, float y, float z) { return T({F(x), F(y), F(z)}); }
