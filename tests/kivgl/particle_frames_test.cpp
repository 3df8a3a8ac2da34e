// Particles in OpenGL frames: one resting particle of a square shape in
// front of the camera, drawn from the shape's display list or, for an
// additive emitter, face by face in the particle's colour over the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/material.h"
#include "engine/node_kinds.h"
#include "engine/particles.h"
#include "gl_frame_fixture.h"
#include "texture_files.h"

namespace {

// A square of side 1 in the world's xy plane, yellow or translucent.
const char kShapes[] =
    "material Y {\ncolor 0xffff00\ntype NOLIGHT\n}\n"
    "material G {\ncolor 0x00ff00\ntype NOLIGHT\ntype TRANSPARENCY50\n}\n"
    "topo T {\n-50 -50 0\n50 -50 0\n50 50 0\n-50 50 0\nY\n0 1 2 3\n}\n"
    "topo U {\n-50 -50 0\n50 -50 0\n50 50 0\n-50 50 0\nG\n0 1 2 3\n}\n"
    "material X {\ntexture black.bmp\ntype NOLIGHT\ntype TRANSPARENCY50\n}\n"
    "topo V {\n-50 -50 0\n50 -50 0\n50 50 0\n-50 50 0\nX\n0 1 2 3\n}\n";

// The texture files of the scene: a black one, found in the test's folder.
bool FindTexture(void*, const char* name, std::string* path) {
  *path =
      (std::filesystem::temp_directory_path() / ("vesk-particle-frames-" + std::to_string(getpid())) / name).string();
  return std::filesystem::exists(*path);
}

class ParticleFramesTest : public GlFrameTest {
 protected:
  void SetUp() override {
    GlFrameTest::SetUp();
    std::string path;
    FindTexture(nullptr, "black.bmp", &path);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> f = Bmp(32, 32, 24, 0, std::vector<uint8_t>(32 * 32 * 3, 0));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  void TearDown() override {
    std::string path;
    FindTexture(nullptr, "", &path);
    std::filesystem::remove_all(path);
    GlFrameTest::TearDown();
  }
  // The camera (turned about Y by the angle) with an emitter 5 units ahead.
  EmitterNode* Scene(const char* shape, int32_t templateMask, int32_t emitterMask, const char* yaw = "0") {
    Session3d* s = session_.get();
    std::string scene = std::string(kShapes) + "camera C {\n0 0 -600 " + yaw + " 0 0\n32 32 32 32\n10 6000 5000\n}\n";
    SceneLoadHooks hooks;
    hooks.findFile = FindTexture;
    EXPECT_EQ(SceneLoadFromString(s, scene.c_str(), s->root, 100, hooks), 0) << SceneLoadResult();
    Topology* t = nullptr;
    for (int32_t i = 0; i < s->topologies.count; i++)
      if (static_cast<Topology*>(s->topologies.items[i])->name == shape)
        t = static_cast<Topology*>(s->topologies.items[i]);
    auto* tmpl = new ParticleTemplate(s, t, templateMask, 1000.0f, 1.0f, 0, 1.0f, 0, 0);
    PtrListAppend(&s->particleTemplates, tmpl);
    tmpl->colorKeys = {{0, KVector4(0.4f, 0, 0, 1)}};
    auto* e = new EmitterNode(s, emitterMask, 1000.0f, VOLUME_SPHERE, KVector3(0, 0, 0), KVector3());
    NodeLink(e, FindCamera(s->root));
    e->transform.position[2] = -5;
    EmitterAddTemplate(e, tmpl);
    e->stateFlags |= kEmitterRunning;
    s->listsStale = 1;
    return e;
  }
};

TEST_F(ParticleFramesTest, ParticlesOfEachKind) {
  struct Case {
    const char* name;
    const char* shape;
    int32_t templateMask, emitterMask;
    const char* yaw;
    std::array<int, 3> centre;
  };
  const Case cases[] = {
      {"mesh particle", "T", 0, 0, "0", {255, 255, 0}},
      // Seen edge on by a camera turned a quarter turn, unless it faces it.
      {"edge on", "T", 0, 0, "16384", {0, 0, 255}},
      {"billboard", "T", PCL_BILLBOARD, 0, "16384", {255, 255, 0}},
      // Translucent faces: added in the particle's colour by additive
      // emitters, blended by the particle's alpha in the sorted pass
      // otherwise (the material's opacity plays no part).
      {"additive", "U", 0, PCL_ADDITIVE, "0", {102, 0, 255}},
      {"translucent", "U", 0, 0, "0", {102, 0, 0}},
      // A black texture modulates the particle's colour away.
      {"textured additive", "V", 0, PCL_ADDITIVE, "0", {0, 0, 255}},
      {"opaque shape of an additive emitter", "T", 0, PCL_ADDITIVE, "0", {255, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionReset(session_.get());
    Scene(c.shape, c.templateMask, c.emitterMask, c.yaw);
    std::vector<uint8_t> frame = Frame();
    EXPECT_EQ(At(frame, 32, 32), c.centre);
    EXPECT_EQ(At(frame, 2, 2), (std::array<int, 3>{0, 0, 255}));
  }
}

TEST_F(ParticleFramesTest, OutOfRangeEmittersAreUpdatedNotDrawnAndWireFramesLeaveThem) {
  EmitterNode* e = Scene("T", 0, 0);
  e->nearRange = 1e6f;
  std::vector<uint8_t> frame = Frame();
  EXPECT_EQ(At(frame, 32, 32), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(e->slots[0].particles.count, 1);
  Frame(true);
  EXPECT_EQ(e->slots[0].particles.count, 1);
  e->nearRange = 0;
  frame = Frame();
  EXPECT_EQ(At(frame, 32, 32), (std::array<int, 3>{255, 255, 0}));
  EXPECT_EQ(e->slots[0].particles.count, 2);
}

// A half-transparent particle face and a translucent sprite before it:
// farthest first, whichever the lists give first.
TEST_F(ParticleFramesTest, TranslucentParticlesAreSortedWithSprites) {
  for (bool spriteNearer : {true, false}) {
    SCOPED_TRACE(spriteNearer);
    SessionReset(session_.get());
    Session3d* s = session_.get();
    EmitterNode* e = Scene("U", 0, 0);
    e->slots[0].tmpl->colorKeys = {{0, KVector4(0.4f, 0, 0, 0.5f)}};
    ASSERT_EQ(SceneLoadFromString(s, "material S {\ncolor 0x00ff00\ntype TRANSPARENCY128\ntype NOLIGHT\n}\n", s->root,
                                  100, SceneLoadHooks()),
              0);
    auto* sprite = new SpriteNode(s);
    NodeLink(sprite, FindCamera(s->root));
    sprite->transform.position[2] = spriteNearer ? -4.0f : -6.0f;
    sprite->halfWidth = sprite->halfHeight = 1;
    SpriteSetMaterial(sprite, static_cast<Material*>(s->materials.items[s->materials.count - 1]));
    std::vector<uint8_t> frame = Frame();
    // Particle over blue: (51, 0, 128); the sprite's alpha is 127/255.
    const std::array<int, 3> expected = spriteNearer ? std::array<int, 3>{26, 127, 64} : std::array<int, 3>{51, 64, 64};
    std::array<int, 3> got = At(frame, 32, 32);
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(got[k], expected[k], 2) << k;
  }
}

}  // namespace
