// OpenGL frames of scenes read from text, on Mesa: a lit square under both
// light models, fog, the default light, wire mode and culling, display
// lists against the direct-mode passes, read back from the frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/display_lists.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "gl_frame_fixture.h"

namespace {

using FrameGlTest = GlFrameTest;

// A camera at z = -500 (file units) looking at a red square in z = 0 that
// fills the middle of a 64 x 64 view, with the meshes as its children.
std::string Scene(const std::string& material, const std::string& extra = "",
                  const std::string& depth = "10 2000 5000") {
  return "material M {\n" + material +
         "\n}\n"
         "camera C {\n0 0 -500 0 0 0\n32 32 32 32\n" +
         depth +
         "\n"
         "mesh Q {\n0 0 500 0 0 0\n-100 -100 0\n100 -100 0\n100 100 0\n-100 100 0\nM\n0 1 2 3\n}\n" +
         extra + "}\n";
}

TEST_F(FrameGlTest, LightModelsAndTheDefaultLight) {
  struct Case {
    const char* material;
    uint8_t lightModel;
    std::array<int, 3> centre;
    int tolerance;
  };
  // Default light: ambient 0.25 + diffuse 0.45 face-on = 0.7.
  const Case cases[] = {
      {"color 0xff0000\ntype NOLIGHT", kLightSaturated, {255, 0, 0}, 0},
      {"color 0x808080", kLightSaturated, {180, 180, 180}, 2},  // 2 x 128 x 0.7
      {"color 0x808080", kLightClassic, {90, 90, 90}, 2},       // 128 x 0.7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    SessionReset(session_.get());
    session_->lightModel = c.lightModel;
    std::vector<uint8_t> p = Render(Scene(c.material));
    std::array<int, 3> got = At(p, 32, 32);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[static_cast<size_t>(k)], c.centre[static_cast<size_t>(k)], c.tolerance);
    EXPECT_EQ(At(p, 1, 1), (std::array<int, 3>{0, 0, 255}));  // background
  }
}

TEST_F(FrameGlTest, FogLightsWireAndCulling) {
  // Fog from 0 to 10 units: the square at 5 is half-way to the half blue
  // (128, 0, 64); the saturated fog pass then draws grey 0.5 half-fogged
  // white, 0.75, doubled over it: 1.5 times.
  std::vector<uint8_t> fogged = Render(Scene("color 0xff0000\ntype NOLIGHT", "", "10 0 1000"));
  std::array<int, 3> f = At(fogged, 32, 32);
  EXPECT_NEAR(f[0], 192, 3);
  EXPECT_NEAR(f[2], 96, 3);
  // A light of the scene replaces the default one: an ambient light of
  // grey 1.0 adds to the ambient sum 0.45; lighting clamps 1.45 to 1, and
  // the saturated blend doubles the base colour 64.
  SessionReset(session_.get());
  std::vector<uint8_t> lit = Render(Scene("color 0x404040", "light L {\n0 0 0 0 0 0\nambient 64\n}\n"));
  EXPECT_NEAR(At(lit, 32, 32)[0], 128, 2);
  // Wire: outlines only (the square spans pixels 26 to 38, its diagonal
  // runs through the middle); inside the faces stays background.
  SessionReset(session_.get());
  std::vector<uint8_t> w = Render(Scene("color 0xffffff"), true);
  EXPECT_EQ(At(w, 30, 35), (std::array<int, 3>{0, 0, 255}));
  int white = 0;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) white += At(w, x, y) == std::array<int, 3>{255, 255, 255};
  EXPECT_GT(white, 40);
  // A square behind the camera is culled.
  SessionReset(session_.get());
  Render(Scene("color 0xffffff").replace(Scene("color 0xffffff").find("0 0 500 0 0 0"), 13, "0 0 -500 0 0 0"));
  auto* camera = session_->camera;
  ASSERT_NE(camera, nullptr);
  auto* mesh = static_cast<MeshNode*>(camera->firstChild);
  EXPECT_EQ(mesh->visible, 0);
}

// A cube turned to show three faces, lit by a para light or not, and a
// second mesh behind it, under the camera.
std::string Cube(const std::string& material, const std::string& depth) {
  return "material M {\n" + material +
         "\n}\n"
         "camera C {\n0 0 -600 0 0 0\n32 32 32 32\n" +
         depth +
         "\n"
         "light L {\n0 0 -600 0 0 0\npara 32 64\n}\n"
         "mesh K {\n0 0 600 6000 4000 0\n"
         "-100 -100 -100\n100 -100 -100\n100 100 -100\n-100 100 -100\n"
         "-100 -100 100\n100 -100 100\n100 100 100\n-100 100 100\n"
         "M\n0 3 2 1\n4 5 6 7\n0 1 5 4\n2 3 7 6\n1 2 6 5\n3 0 4 7\n}\n"
         "mesh B {\n0 0 900 0 0 0\n-300 -300 0\n300 -300 0\n300 300 0\n-300 300 0\nM\n0 1 2 3\n}\n"
         "}\n";
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); i++) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

TEST_F(FrameGlTest, DisplayListsDrawAsTheDirectPasses) {
  struct Case {
    const char* material;
    uint8_t lightModel;
    const char* depth;
  };
  const Case cases[] = {
      {"color 0xc03020\ntype GOURAUD", kLightSaturated, "10 2000 5000"},
      {"color 0x30c040", kLightClassic, "10 2000 5000"},
      {"color 0x30c040\ntype NOLIGHT", kLightSaturated, "10 0 1000"},  // fog pass
      {"color 0xc03020\ntype GOURAUD", kLightClassic, "10 0 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.material) + " / " + c.depth);
    SessionReset(session_.get());
    session_->lightModel = c.lightModel;
    std::vector<uint8_t> lists = Render(Cube(c.material, c.depth));
    for (int32_t i = 0; i < session_->topologies.count; i++)
      for (int32_t name : static_cast<Topology*>(session_->topologies.items[i])->displayLists) EXPECT_NE(name, -1);
    SetStatic(session_.get(), 0);
    std::vector<uint8_t> direct = Frame();
    // The lists' vertices go through OpenGL's matrix, the twins' through
    // ours: at most a level of rounding apart.
    EXPECT_LE(MaxDifference(lists, direct), 1);
    EXPECT_NE(At(direct, 32, 32), (std::array<int, 3>{0, 0, 255}));
  }
}

TEST_F(FrameGlTest, ListsFollowChangedVerticesAndAreDeleted) {
  std::vector<uint8_t> before = Render(Scene("color 0xffffff\ntype NOLIGHT"));
  auto* mesh = static_cast<MeshNode*>(session_->camera->firstChild);
  Topology* t = mesh->displayedTopology;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(At(before, 32, 32), (std::array<int, 3>{255, 255, 255}));
  // The square moved off the middle: its lists are compiled again.
  for (TopologyVertex& v : t->vertices) v.position.x += 1000;
  t->geometryChanged = 1;
  session_->topologiesChanged = 1;
  std::vector<uint8_t> moved = Frame();
  EXPECT_EQ(At(moved, 32, 32), (std::array<int, 3>{0, 0, 255}));
  EXPECT_NE(t->displayLists[0], -1);
  // Deleted lists: a static topology without them draws nothing (its
  // vertices back in the middle unseen), and no call fails.
  TopologyDeleteLists(t);
  for (int32_t name : t->displayLists) EXPECT_EQ(name, -1);
  for (TopologyVertex& v : t->vertices) v.position.x -= 1000;
  EXPECT_EQ(At(Frame(), 32, 32), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(Gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameGlTest, AncestorVerticesUnderListsAndDirectParents) {
  // The child's one own vertex is unused; its face takes the parent's
  // corners 0, 1, 2 (indices 1 to 3), smooth and lit: their normals come
  // from the parent's frame arrays when it is drawn directly, else from
  // its topology turned by its own rotation (the reference frames turn
  // the child).
  const std::string scene =
      "material M {\ncolor 0x808080\ntype GOURAUD\n}\n"
      "camera C {\n0 0 -500 0 0 0\n32 32 32 32\n10 2000 5000\n"
      "mesh P {\n0 0 500 0 0 0\n-100 -100 0\n100 -100 0\n100 100 0\n-100 100 0\nM\n0 1 2 3\n"
      "mesh Q {\n0 0 0 0 0 0\n0 0 0\nM\n1 2 3\n}\n}\n}\n";
  std::vector<uint8_t> lists = Render(scene);
  auto* parent = static_cast<MeshNode*>(session_->camera->firstChild);
  auto* child = static_cast<MeshNode*>(parent->firstChild);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(child->displayedTopology->usesAncestorVertices, 1);
  EXPECT_EQ(parent->lightingPrepared, 0);
  EXPECT_EQ(child->lightingPrepared, 1);
  SetStatic(session_.get(), 0);
  std::vector<uint8_t> direct = Frame();
  EXPECT_EQ(parent->lightingPrepared, 1);
  EXPECT_LE(MaxDifference(lists, direct), 1);
  // The child's lighting pass lands again on the parent's face at its
  // depth, brighter than the parent's alone (2 x 128 x 0.7).
  EXPECT_GT(At(direct, 32, 32)[0], 200);
}

TEST_F(FrameGlTest, TexturedGroupsDrawAlikeFromListsAndDirectly) {
  // The square's material takes an uploaded 2 x 2 green texture: white
  // faces under it, drawn green by both paths.
  std::vector<uint8_t> plain = Render(Scene("color 0xff0000\ntype NOLIGHT"));
  EXPECT_EQ(At(plain, 32, 32), (std::array<int, 3>{255, 0, 0}));
  auto* texture = new Texture(true);
  PtrListAppend(&session_->textures, texture);
  texture->width = texture->height = 2;
  texture->filterMode = 0;
  texture->uploadPixels.reset(new uint8_t[16]);
  for (int i = 0; i < 16; i++) texture->uploadPixels[i] = i % 4 == 1 || i % 4 == 3 ? 255 : 0;
  TextureUpload(texture);
  texture->loaded = 1;
  auto* m = static_cast<Material*>(session_->materials.items[0]);
  MaterialSetTexture(m, texture);
  m->typeBits |= MAT_TEXTURED;
  for (uint8_t isStatic : {1, 0}) {
    SCOPED_TRACE(isStatic);
    SetStatic(session_.get(), isStatic);
    static_cast<Topology*>(session_->topologies.items[0])->groupsChanged = 1;
    EXPECT_EQ(At(Frame(), 32, 32), (std::array<int, 3>{0, 255, 0}));
  }
  EXPECT_EQ(Gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
