// A software session for the geometry natives, with two materials loaded
// from a scene text (M and N) whose handles it keeps, and the helpers that
// keep results on the stack and print float results.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/material.h"
#include "engine/session.h"
#include "engine/topology.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"

class GeometryTest : public KivGlTest {
 protected:
  void SetUp() override {
    KivGlTest::SetUp();
    s3d_ = Keep(CallNative(m, N("M3create"), {I(7), I(0), I(0), I(0), I(0), I(0)}));
    ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), "material M {\n}\nmaterial N {\n}\n", kNilArg}), "0");
    ASSERT_EQ(Session()->materials.count, 2);
    for (int i = 0; i < 2; i++)
      materials_[i] = Keep(HandleOfObject(m, StackGetAt(m, s3d_, 0), S3dMaterials,
                                          static_cast<EngineObject*>(Session()->materials.items[i])));
  }
  void TearDown() override {
    ObjectDestroyChannelObjects(m, IntValue(7));
    KivGlTest::TearDown();
  }
  Arg S3d() const { return Arg::Held(s3d_); }
  Arg Mat(int i) const { return Arg::Held(materials_[i]); }
  Session3d* Session() { return SessionFromS3d(m, StackGetAt(m, s3d_, 0)); }
  // A result kept on the stack; its slot.
  int32_t Keep(Value v) {
    EXPECT_EQ(StackPush(m, v), 0);
    return StackGetTop(m);
  }
  EngineObject* Object(int32_t slot) { return ObjectFromH3d(m, StackGetAt(m, slot, 0)); }
  Topology* Topo(int32_t slot) { return static_cast<Topology*>(Object(slot)); }
  std::string Call(const char* native, const std::vector<Arg>& args, int lists = 0) {
    return ShowCall(m, N(native), args, lists);
  }
  // A new topology made by M3createTopo with the vertices given, kept.
  int32_t NewTopo(const std::vector<std::vector<int32_t>>& vertices = {}) {
    int32_t t = Keep(CallNative(m, N("M3createTopo"), {S3d()}));
    for (const auto& v : vertices)
      EXPECT_NE(Call("M3topoAddVertex", {S3d(), Arg::Held(t), T({I(v[0]), I(v[1]), I(v[2])})}), "nil");
    return t;
  }
  // Integer [u v] pairs of three corners.
  static Arg Corners(std::vector<int32_t> uv) {
    return T({T({I(uv[0]), I(uv[1])}), T({I(uv[2]), I(uv[3])}), T({I(uv[4]), I(uv[5])})});
  }
  static Arg Vec(int32_t x, int32_t y, int32_t z) { return T({I(x), I(y), I(z)}); }
  // A face on (a b c) with set 1 (0 0) (255 0) (0 255), no set 2, material i.
  std::string AddFace(int32_t topo, int32_t a, int32_t b, int32_t c, int i = 0) {
    return Call("M3topoAddFace",
                {S3d(), Arg::Held(topo), Vec(a, b, c), Corners({0, 0, 255, 0, 0, 255}), kNilArg, Mat(i)});
  }
  // Like Show, with the words that are no references printed as floats.
  std::string ShowF(Value v, int lists = 0) {
    if (v == kNil) return "nil";
    if (!ValueIsRef(v)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", ValueFloat(v));
      return text;
    }
    std::string out = lists > 0 ? "[" : "(";
    if (lists > 0) {
      for (Value cell = v; cell != kNil; cell = TupleField(m, cell, 1))
        out += (cell != v ? " " : "") + ShowF(TupleField(m, cell, 0), lists - 1);
      return out + "]";
    }
    for (int32_t i = 0; i < BlockSize(m, RefBlock(v)); i++) out += (i ? " " : "") + ShowF(TupleField(m, v, i));
    return out + ")";
  }
  std::string CallF(const char* native, const std::vector<Arg>& args, int lists = 0) {
    return ShowF(CallNative(m, N(native), args), lists);
  }
  int32_t s3d_ = 0;
  int32_t materials_[2] = {0, 0};
};
