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
#include "kivgl/session_fixture.h"

class GeometryTest : public KivGlSessionTest {
 protected:
  void SetUp() override {
    KivGlSessionTest::SetUp();
    Load("material M {\n}\nmaterial N {\n}\n");
    ASSERT_EQ(Session()->materials.count, 2);
    for (int i = 0; i < 2; i++)
      materials_[i] = HandleOf(static_cast<EngineObject*>(Session()->materials.items[i]), S3dMaterials);
  }
  Arg Mat(int i) const { return Arg::Held(materials_[i]); }
  EngineObject* Object(int32_t slot) { return ObjectFromH3d(m, StackGetAt(m, slot, 0)); }
  Topology* Topo(int32_t slot) { return static_cast<Topology*>(Object(slot)); }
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
  int32_t materials_[2] = {0, 0};
};
