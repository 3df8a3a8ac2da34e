// Engine frames against the reference renderer (reference/render.py, numpy
// from OpenGL 1.1's fixed-function rules): each row's scene text is read by
// both, the engine's frame is read back and the reference compares it.
// Scenes, frames and the reference's own pictures stay in
// reference_frames/ of the test folder.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/material.h"
#include "engine/node_kinds.h"
#include "engine/texture.h"
#include "gl_frame_fixture.h"
#include "soft_frame_fixture.h"
#include "texture_files.h"

namespace {

const char kFolder[] = "reference_frames";

// A BMP, bottom row first, 24 bits or (with alpha) 32.
void WriteBmp(const std::string& path, bool alpha, int width, int height, uint32_t (*pixel)(int x, int y)) {
  const int bytes = alpha ? 4 : 3, stride = (width * bytes + 3) & ~3;
  std::vector<uint8_t> rows(static_cast<size_t>(stride * height), 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t argb = pixel(x, y);
      uint8_t* p = rows.data() + y * stride + x * bytes;
      p[0] = static_cast<uint8_t>(argb), p[1] = static_cast<uint8_t>(argb >> 8),
      p[2] = static_cast<uint8_t>(argb >> 16);
      if (alpha) p[3] = static_cast<uint8_t>(argb >> 24);
    }
  std::vector<uint8_t> f = Bmp(width, height, static_cast<uint16_t>(bytes * 8), 0, rows);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// Colour ramps across a checker, so that filtering and wrapping show.
uint32_t Ramps(int x, int y) {
  uint32_t b = ((x / 8 + y / 8) & 1) ? 200 : 40;
  return static_cast<uint32_t>(x * 8 + 4) << 16 | static_cast<uint32_t>(y * 8 + 4) << 8 | b;
}
// Opaque in a disc, clear outside, alpha falling off at its rim.
uint32_t Disc(int x, int y) {
  int d2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
  uint32_t a = d2 < 100 ? 255 : d2 < 160 ? static_cast<uint32_t>(255 * (160 - d2) / 60) : 0;
  return a << 24 | 0x20e0c0;
}
uint32_t Stripes(int x, int y) { return (x + y) % 8 < 4 ? 0xffff40 : 0x4040ff; }
// 100 x 30, resampled to 128 x 64 on upload.
uint32_t Wide(int x, int y) {
  return static_cast<uint32_t>(x * 255 / 99) << 16 | static_cast<uint32_t>(y * 255 / 29) << 8 |
         (x % 10 < 5 ? 220u : 30u);
}

// A sprite as a child of the camera; scene texts hold none, so the
// reference reads a block of its own and the test makes the node.
struct Sprite {
  const char* material;
  int x, y, z;  // header units: hundredths, z as the file gives it
  float halfWidth, halfHeight;
  float angle = 0;
  uint8_t roll = 1;
  int scale = 100;  // percent
  std::array<float, 8> uv = {0, 0, 1, 0, 1, 1, 0, 1};
  std::array<float, 8> uvBis = {0, 0, 1, 0, 1, 1, 0, 1};
  std::array<uint32_t, 4> colours = {0xffffff, 0xffffff, 0xffffff, 0xffffff};
  std::array<uint32_t, 4> coloursBis = {0xffffff, 0xffffff, 0xffffff, 0xffffff};
};

struct Row {
  const char* name;
  std::string scene;
  uint8_t lightModel = kLightSaturated;
  bool wire = false;
  uint32_t background = 0x0000ff;  // 0xRRGGBB
  bool ortho = false;
  std::vector<Sprite> sprites = {};
  std::vector<std::pair<const char*, int32_t>> orders = {};  // transparency orders of materials
};

std::string SpriteBlocks(const std::vector<Sprite>& sprites) {
  std::string text;
  char line[200];
  for (const Sprite& p : sprites) {
    std::snprintf(line, sizeof line, "sprite S {\n%d %d %d 0 0 0 %d\nsize %g %g\nmaterial %s\nangle %g %d\n", p.x, p.y,
                  p.z, p.scale, p.halfWidth, p.halfHeight, p.material, p.angle, p.roll);
    text += line;
    for (const auto* uv : {&p.uv, &p.uvBis}) {
      text += uv == &p.uv ? "uv" : "uvbis";
      for (float f : *uv) text += " " + std::to_string(f);
      text += "\n";
    }
    for (const auto* c : {&p.colours, &p.coloursBis}) {
      text += c == &p.colours ? "colours" : "coloursbis";
      for (uint32_t v : *c) {
        std::snprintf(line, sizeof line, " 0x%06x", v);
        text += line;
      }
      text += "\n";
    }
    text += "}\n";
  }
  return text;
}

Material* MaterialNamed(Session3d* s, const char* name) {
  for (int32_t i = 0; i < s->materials.count; i++)
    if (auto* m = static_cast<Material*>(s->materials.items[i]); m->name == name) return m;
  return nullptr;
}

// One set of a sprite's coordinates with its clamp bytes, as the natives set them.
void SetCoords(const std::array<float, 8>& from, KUV uv[4], uint8_t* clampS, uint8_t* clampT) {
  *clampS = *clampT = 1;
  for (int k = 0; k < 4; k++) {
    uv[k] = KUV(from[2 * k], from[2 * k + 1]);
    if (uv[k].u < 0 || uv[k].u > 1) *clampS = 0;
    if (uv[k].v < 0 || uv[k].v > 1) *clampT = 0;
  }
}

void MakeSprites(Session3d* s, CameraNode* camera, const std::vector<Sprite>& sprites) {
  for (const Sprite& p : sprites) {
    auto* node = new SpriteNode(s);
    NodeLink(node, camera);
    node->transform.position[0] = p.x / 100.0f;
    node->transform.position[1] = p.y / 100.0f;
    node->transform.position[2] = -(p.z / 100.0f);
    node->transform.scale = p.scale / 100.0f;
    SpriteSetMaterial(node, MaterialNamed(s, p.material));
    node->halfWidth = p.halfWidth, node->halfHeight = p.halfHeight;
    node->angle = p.angle, node->roll = p.roll;
    SetCoords(p.uv, node->texCoords, &node->clampS, &node->clampT);
    SetCoords(p.uvBis, node->texCoordsBis, &node->clampBisS, &node->clampBisT);
    for (int k = 0; k < 4; k++) {
      ColorChannels(static_cast<int32_t>(p.colours[k]), &node->colors[k].x);
      ColorChannels(static_cast<int32_t>(p.coloursBis[k]), &node->colorsBis[k].x);
    }
  }
  s->listsStale = 1;
}

bool FindTexture(void* context, const char* name, std::string* path) {
  *path = *static_cast<std::string*>(context) + "/" + name;
  return std::filesystem::exists(*path);
}

// A folder per test: CTest runs the tests side by side, and one rewriting
// the textures would cut them short under another's reader. Its absolute
// path, with the textures written.
std::string TestFolder() {
  const std::string own = std::string(kFolder) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(own);
  const std::string folder = std::filesystem::absolute(own).string();
  WriteBmp(folder + "/ramps.bmp", false, 32, 32, Ramps);
  WriteBmp(folder + "/disc.bmp", true, 32, 32, Disc);
  WriteBmp(folder + "/stripes.bmp", false, 32, 32, Stripes);
  WriteBmp(folder + "/wide.bmp", false, 100, 30, Wide);
  return folder;
}

// The row's scene and frame (RGBA, bottom row first) written beside the
// reference's picture, and the reference's verdict on the frame.
void Judge(const std::string& folder, const Row& row, uint32_t redraw, const std::vector<uint8_t>& frame,
           const std::string& path, bool software = false) {
  constexpr int kSize = 64;  // the side of both fixtures' frames
  SCOPED_TRACE(path);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kSize * kSize * 4));
  const std::string base = folder + "/" + row.name;
  std::ofstream(base + ".m3d", std::ios::binary) << row.scene;
  std::ofstream(base + path + ".rgba", std::ios::binary)
      .write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  char colours[80];
  std::snprintf(colours, sizeof colours, " --background 0x%06x", row.background);
  std::string command = std::string(VESK_PYTHON) + " " + VESK_REFERENCE + " " + base + ".m3d " + base + path +
                        ".rgba --size " + std::to_string(kSize) + " " + std::to_string(kSize) + colours +
                        " --textures " + folder + " --save " + base + path + ".reference.ppm --light-model " +
                        (row.lightModel == kLightClassic ? "classic" : "saturated");
  if (row.wire) command += " --wire";
  if (row.ortho) command += " --ortho";
  if (software) command += " --software";
  if (redraw != 0xffffffff) {
    std::snprintf(colours, sizeof colours, " --fog-colour 0x%06x", redraw);
    command += colours;
  }
  int status = 0;
  std::vector<uint8_t> output = CommandOutput(command + " 2>&1", &status);
  std::string verdict(output.begin(), output.end());
  EXPECT_EQ(status, 0) << verdict;
  if (status == 0) std::printf("%s%s: %s", row.name, path.c_str(), verdict.c_str());
}

class ReferenceFramesTest : public GlFrameTest {
 protected:
  void SetUp() override {
    GlFrameTest::SetUp();
    folder_ = TestFolder();
  }
  // The engine's frames of the row, from display lists and by the
  // direct-mode passes, then the reference's verdict on each. With a
  // change, the judged frame is the one drawn after it.
  void Check(const Row& row, uint32_t redraw = 0xffffffff, const std::string& before = "",
             void (*change)(Session3d*) = nullptr) {
    SCOPED_TRACE(row.name);
    for (uint8_t isStatic : {1, 0}) {
      SessionReset(session_.get());
      session_->lightModel = row.lightModel;
      SceneLoadHooks hooks;
      hooks.context = &folder_;
      hooks.findFile = FindTexture;
      Session3d* s = session_.get();
      const std::string& scene = change != nullptr ? before : row.scene;
      ASSERT_EQ(SceneLoadFromString(s, scene.c_str(), s->root, 100, hooks), 0) << SceneLoadResult();
      MakeSprites(s, FindCamera(s->root), row.sprites);
      for (auto [material, order] : row.orders) MaterialNamed(s, material)->transparencyOrder = order;
      SetStatic(s, isStatic);
      std::vector<uint8_t> frame = Frame(row.wire, row.background, true, row.ortho);
      if (change != nullptr) {
        change(s);
        frame = Frame(row.wire, row.background, true, row.ortho);
      }
      // A nil colour: drawn again without clearing, fogged in the new colour.
      if (redraw != 0xffffffff) frame = Frame(row.wire, redraw, false);
      Judge(folder_, row, redraw, frame, isStatic ? "" : ".direct");
    }
  }
  std::string folder_;
};

// The camera at the root, 90 degrees of view, without fog unless the depth
// line brings it; the body of the scene its children.
std::string UnderCamera(const std::string& materials, const std::string& body,
                        const std::string& depth = "10 6000 5000") {
  return materials + "camera C {\n0 0 -600 0 0 0\n32 32 32 32\n" + depth + "\n" + body + "}\n";
}
// A cube of side 2 at 3.5 units, turned to show three faces.
std::string Cube(const std::string& material, const std::string& place = "0 0 350 6000 4000 0") {
  return "mesh K {\n" + place +
         "\n-100 -100 -100\n100 -100 -100\n100 100 -100\n-100 100 -100\n"
         "-100 -100 100\n100 -100 100\n100 100 100\n-100 100 100\n" +
         material + "\n0 3 2 1\n4 5 6 7\n0 1 5 4\n2 3 7 6\n1 2 6 5\n3 0 4 7\n}\n";
}
// A square of side 4 at 5 units, tilted back so that depth and texture
// coordinates vary across it; the polygon line is given.
std::string Square(const std::string& material, const std::string& polygon,
                   const std::string& place = "0 0 500 0 -7000 0") {
  return "mesh Q {\n" + place + "\n-200 -200 0\n200 -200 0\n200 200 0\n-200 200 0\n" + material + "\n" + polygon +
         "\n}\n";
}
// The text with the first occurrence of what replaced.
std::string Replaced(std::string text, const std::string& what, const std::string& by) {
  return text.replace(text.find(what), what.size(), by);
}
// From the camera, dim enough that the saturating model seldom clips.
const char kParaLight[] = "light L {\n0 0 0 0 0 0\npara 0 24\n}\n";

TEST_F(ReferenceFramesTest, ShadingAndColours) {
  const Row rows[] = {
      {"flat", UnderCamera("material M {\ncolor 0xc03020\n}\n", kParaLight + Cube("M"))},
      {"flat_classic", UnderCamera("material M {\ncolor 0xc03020\n}\n", kParaLight + Cube("M")), kLightClassic},
      {"smooth", UnderCamera("material M {\ncolor 0x30c040\ntype GOURAUD\n}\n", kParaLight + Cube("M"))},
      {"smooth_classic", UnderCamera("material M {\ncolor 0x30c040\ntype GOURAUD\n}\n", kParaLight + Cube("M")),
       kLightClassic},
      {"unlit", UnderCamera("material M {\ncolor 0x8040c0\ntype NOLIGHT\n}\n", Cube("M"))},
      {"default_light", UnderCamera("material M {\ncolor 0xa0a0a0\ntype GOURAUD\n}\n", Cube("M"))},
      // The default light comes along the world's z axis, here turned
      // away from the camera's.
      {"default_light_turned_camera",
       Replaced(UnderCamera("material M {\ncolor 0xa0a0a0\ntype GOURAUD\n}\n", Cube("M")), "0 0 -600 0 0 0",
                "0 0 -600 -6000 5000 2000")},
      {"vertex_colours", UnderCamera("material M {\ntype COLOR1\ntype COLOR_VERTEX\ntype NOLIGHT\n}\n",
                                     "mesh V {\n0 0 500 0 -5000 0\n-200 -200 0 0xff0000\n200 -200 0 0x00ff00\n"
                                     "200 200 0 0x0000ff\n-200 200 0 0xffffff\nM\n0 1 2 3\n}\n")},
      {"vertex_colours_lit",
       UnderCamera("material M {\ntype COLOR1\ntype COLOR_VERTEX\ntype GOURAUD\n}\n",
                   kParaLight + std::string("mesh V {\n0 0 500 0 -5000 0\n-200 -200 0 0xff0000\n200 -200 0 "
                                            "0x00ff00\n200 200 0 0x0000ff\n-200 200 0 0x808080\nM\n0 1 2 3\n}\n"))},
      // A quad with a negative index is left out, the triangle after it
      // drawn; a block not read yet is skipped with its children.
      {"negative_index",
       UnderCamera(
           "material M {\ncolor 0xc08020\n}\n",
           kParaLight + std::string("mesh Q {\n0 0 500 0 -3000 0\n-200 -200 0\n200 -200 0\n200 200 0\n"
                                    "-200 200 0\nM\n0 1 2 -3\n0 2 3\n"
                                    "coll C {\n0 0 0 0 0 0\nSph\n0 0 0 100\nmesh I {\n0 0 0 0 0 0\n}\n}\n}\n"))},
      {"face_colours",
       UnderCamera("material M {\ncolor 0x102030\nfacecolor1 0xe0a060\ntype COLOR1\n}\n", kParaLight + Cube("M"))},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(ReferenceFramesTest, TexturesBucketsAndAlphaTest) {
  const std::string ramps = "material T {\ntexture ramps.bmp\ntype NOLIGHT\n}\n";
  const std::string stripes = "material T {\ntexture stripes.bmp\ntype NOLIGHT\n}\n";
  const Row rows[] = {
      {"clamp", UnderCamera(ramps, Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"clamp_lit", UnderCamera("material T {\ntexture ramps.bmp\ntype GOURAUD\n}\n",
                                kParaLight + Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"clamp_face_colour",
       UnderCamera("material T {\ntexture ramps.bmp\nfacecolor1 0xff8040\ntype COLOR1\ntype NOLIGHT\n}\n",
                   Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"repeat", UnderCamera(stripes, Square("T", "0 -128 -128 1 600 -128 2 600 600 3 -128 600"))},
      {"repeat_s_clamp_t", UnderCamera(ramps, Square("T", "0 -255 0 1 510 0 2 510 255 3 -255 255"))},
      {"clamp_s_repeat_t", UnderCamera(ramps, Square("T", "0 0 -255 1 255 -255 2 255 510 3 0 510"))},
      {"magnified", UnderCamera(ramps, Square("T", "0 100 100 1 140 100 2 140 140 3 100 140"))},
      {"resampled", UnderCamera("material T {\ntexture wide.bmp\ntype NOLIGHT\n}\n",
                                Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"alpha_test",
       UnderCamera("material T {\ntexture disc.bmp\ntype TRANSPARENCY0\ntype NOLIGHT\n}\n"
                   "material B {\ncolor 0x406080\ntype NOLIGHT\n}\n",
                   Square("T", "0 0 0 1 255 0 2 255 255 3 0 255", "0 0 500 0 0 0") +
                       "mesh W {\n0 0 800 0 0 0\n-400 -400 0\n400 -400 0\n400 400 0\n-400 400 0\nB\n0 1 2 3\n}\n")},
      {"alpha_test_lit",
       UnderCamera("material T {\ntexture disc.bmp\ntype TRANSPARENCY0\ntype GOURAUD\n}\n"
                   "material B {\ncolor 0x406080\n}\n",
                   kParaLight + Square("T", "0 0 0 1 255 0 2 255 255 3 0 255", "0 0 500 0 0 0") +
                       "mesh W {\n0 0 800 0 0 0\n-400 -400 0\n400 -400 0\n400 400 0\n-400 400 0\nB\n0 1 2 3\n}\n")},
      // The stripes' blue keyed out (blue, green, red, tolerance): an
      // alpha-tested texture, a second texture tested against alpha 0.
      {"keyed_alpha_test",
       UnderCamera("material T {\ntexture %AFF404005%stripes.bmp\ntype TRANSPARENCY0\ntype NOLIGHT\n}\n"
                   "material B {\ncolor 0x406080\ntype NOLIGHT\n}\n",
                   Square("T", "0 0 0 1 255 0 2 255 255 3 0 255") +
                       "mesh W {\n0 0 800 0 0 0\n-400 -400 0\n400 -400 0\n400 400 0\n-400 400 0\nB\n0 1 2 3\n}\n")},
      {"keyed_second_texture",
       UnderCamera("material T {\ntexture ramps.bmp\ntexturebis %AFF404005%stripes.bmp 0.8\ntype NOLIGHT\n}\n",
                   Square("T", "0 0 0 0 0 1 255 0 255 0 2 255 255 255 255 3 0 255 0 255"))},
      // Channels turned, then blended half-way to green.
      {"effects", UnderCamera("material T {\ntexture %XC00FF0080%ramps.bmp\ntype NOLIGHT\n}\n",
                              Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"second_texture", UnderCamera("material T {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.5\ntype NOLIGHT\n}\n",
                                     Square("T", "0 0 0 0 0 1 255 0 510 0 2 255 255 510 510 3 0 255 0 510"))},
      {"second_texture_coloured",
       UnderCamera("material T {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.3\nfacecolor2 0x80ff80\ntype COLOR2\n}\n",
                   kParaLight + Square("T", "0 0 0 0 0 1 255 0 255 0 2 255 255 255 255 3 0 255 0 255"))},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(ReferenceFramesTest, SphereMapsAndColouredTextures) {
  // Vertex lines with both colours for the square.
  const std::string square =
      "mesh Q {\n0 0 500 0 -7000 0\n-200 -200 0 0xff4040 0x40ff40\n200 -200 0 0x40ff40 0x4040ff\n"
      "200 200 0 0x4040ff 0xffffff\n-200 200 0 0xffffff 0xff4040\n";
  const Row rows[] = {
      {"sphere_map_smooth",
       UnderCamera("material E {\ntexture ramps.bmp\ntype ENV\ntype GOURAUD\n}\n", kParaLight + Cube("E"))},
      {"sphere_map_flat", UnderCamera("material E {\ntexture ramps.bmp\ntype ENV\ntype NOLIGHT\n}\n", Cube("E"))},
      {"texture_vertex_colours",
       UnderCamera("material T {\ntexture ramps.bmp\ntype COLOR1\ntype COLOR_VERTEX\ntype NOLIGHT\n}\n",
                   square + "T\n0 0 0 1 255 0 2 255 255 3 0 255\n}\n")},
      {"second_texture_vertex_colours",
       UnderCamera("material T {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.6\ntype COLOR2\ntype "
                   "COLOR_VERTEX\n}\n",
                   kParaLight + square + "T\n0 0 0 0 0 1 255 0 255 0 2 255 255 255 255 3 0 255 0 255\n}\n")},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(ReferenceFramesTest, FogUnderBothLightModels) {
  // Fog from 4 to 8 units over a lit and an unlit cube side by side.
  const std::string materials =
      "material L {\ncolor 0xc08040\ntype GOURAUD\n}\nmaterial U {\ncolor 0x40c080\ntype NOLIGHT\n}\n";
  const std::string body = kParaLight + Cube("L", "-130 0 450 6000 4000 0 80") + Cube("U", "130 0 550 2000 9000 0 80");
  const std::string textured = "material T {\ntexture ramps.bmp\n}\n";
  const std::string square = kParaLight + Square("T", "0 0 0 1 255 0 2 255 255 3 0 255");
  const Row rows[] = {
      {"fog", UnderCamera(materials, body, "10 400 800"), kLightSaturated, false, 0x8080ff},
      {"fog_classic", UnderCamera(materials, body, "10 400 800"), kLightClassic, false, 0x8080ff},
      {"fog_textured", UnderCamera(textured, square, "10 300 800"), kLightSaturated, false, 0xc0c0c0},
      {"fog_textured_classic", UnderCamera(textured, square, "10 300 800"), kLightClassic, false, 0xc0c0c0},
      // A lit cube with both textures in fog: the bound grows to 4.
      {"fog_two_textures",
       UnderCamera("material T {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.4\ntype GOURAUD\n}\n",
                   kParaLight + Cube("T"), "10 300 600"),
       kLightSaturated, false, 0x808080},
      {"fog_two_textures_classic",
       UnderCamera("material T {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.4\ntype GOURAUD\n}\n",
                   kParaLight + Cube("T"), "10 300 600"),
       kLightClassic, false, 0x808080},
  };
  for (const Row& row : rows) Check(row);
}

// A light (in camera space: the camera's children) over a grey cube and a
// wide square behind it.
Row Lit(const char* name, const std::string& light, uint8_t lightModel = kLightSaturated) {
  return {name,
          UnderCamera("material M {\ncolor 0x707070\ntype GOURAUD\n}\nmaterial F {\ncolor 0x606060\n}\n",
                      light + Cube("M", "-60 0 400 6000 4000 0 70") +
                          "mesh W {\n0 0 900 0 0 0\n-600 -600 0\n600 -600 0\n600 600 0\n-600 600 0\n"
                          "F\n0 1 2 3\n}\n"),
          lightModel};
}

TEST_F(ReferenceFramesTest, EveryLightKind) {
  const Row rows[] = {
      Lit("plain_ambient", "light A {\n0 0 0 0 0 0\nambient 20\n}\n"),
      Lit("plain_para", "light P {\n0 0 0 3000 2000 0\npara 10 50\n}\n"),
      Lit("plain_omni", "light O {\n150 100 200 0 0 0\nomni 8 60 150\n}\n"),
      Lit("plain_spot", "light S {\n100 0 0 1500 0 0\nspot 8 60 900\n}\n"),
      Lit("plain_spot_classic", "light S {\n100 0 0 1500 0 0\nspot 8 60 900\n}\n", kLightClassic),
      Lit("colour_ambient", "colorlight A {\n0 0 0 0 0 0\nambient 0x402010\n}\n"),
      Lit("colour_para", "colorlight P {\n0 0 0 32768 -3000 0\npara 0x101010 0xc08040 0\n}\n"),
      Lit("colour_omni", "colorlight O {\n-150 100 300 0 0 0\nomni 0x100800 0xffffff 0 180 40 8\n}\n"),
      Lit("colour_spot", "colorlight S {\n0 0 0 0 0 0\nspot 0 0xffe0c0 0 12 100 0\n}\n"),
      Lit("two_kinds",
          "light A {\n0 0 0 0 0 0\nambient 10\n}\ncolorlight P {\n0 0 0 32768 3000 0\npara 0 0x4080c0 0\n}\n"),
  };
  for (const Row& row : rows) Check(row);
  // Nine alike: eight are programmed, the ambient sum counts the ninth.
  std::string nine;
  for (int i = 0; i < 9; i++) nine += "light N" + std::to_string(i) + " {\n0 0 0 2000 1000 0\npara 1 3\n}\n";
  Check(Lit("nine_lights", nine));
}

// A floor from behind the camera to 30 units: the near plane cuts it.
// (Its texture is magnified: far minified, sampling at level 0 aliases, and
// a rounding of the coordinates changes a colour.)
Row FloorThroughTheNearPlane() {
  return {"floor_through_the_near_plane",
          UnderCamera("material T {\ntexture ramps.bmp\ntype GOURAUD\n}\n",
                      kParaLight + std::string("mesh F {\n0 -100 0 0 0 0\n-500 0 -500\n500 0 -500\n500 0 3000\n"
                                               "-500 0 3000\nT\n0 0 0 1 255 0 2 255 255 3 0 255\n}\n"),
                      "10 1000 5000"),
          kLightSaturated, false, 0x80c0ff};
}
// Red lit flat, green lit smooth, blue unlit.
const char kThreeMaterials[] =
    "material R {\ncolor 0xd04030\n}\nmaterial G {\ncolor 0x30d040\ntype GOURAUD\n}\n"
    "material B {\ncolor 0x3040d0\ntype NOLIGHT\n}\n";
// The camera turned inside a moved and turned shell; a scaled cube with a
// child mesh beside it, a light under the shell.
std::string ShellScene(const std::string& materials) {
  return materials +
         "shell S {\n100 -50 0 0 2000 0\n"
         "camera C {\n0 0 -600 3000 -1000 0\n32 32 32 32\n10 2000 5000\n}\n"
         "light L {\n0 0 -600 3000 0 0\npara 16 48\n}\n" +
         Cube("R", "-176 -34 -291 4000 0 1000 80") +
         "mesh T {\n-31 -43 -145 0 3000 0 150\n-60 -60 0\n60 -60 0\n0 80 0\nG\n0 1 2\n"
         "mesh U {\n0 100 0 0 0 8000\n-40 -40 0\n40 -40 0\n40 40 0\n-40 40 0\nB\n0 1 2 3\n}\n"
         "}\n}\n";
}

TEST_F(ReferenceFramesTest, PlacesLevelsOfDetailWireAndNilColour) {
  const std::string materials = kThreeMaterials;
  const std::string topologies =
      "topo Near {\n-60 -60 0\n60 -60 0\n60 60 0\n-60 60 0\nR\n0 1 2 3\n}\n"
      "topo Far {\n-60 -60 0\n60 -60 0\n0 80 0\nG\n0 1 2\n}\n";
  // Switch at 5 units to the far triangle; beyond 12 units nothing shows.
  // Of two equal distances the later line's topology comes first, so the
  // earlier one shows nearer.
  const std::string lods = "\ntopo Far 1200\ntopo Near 500\ntopo Far 500\n";
  const std::string lod = UnderCamera(materials + topologies, std::string(kParaLight) + "mesh A {\n-150 0 400 0 0 0" +
                                                                  lods + "}\nmesh D {\n0 0 700 0 0 0" + lods +
                                                                  "}\nmesh E {\n150 0 1300 0 0 0" + lods + "}\n");
  const std::string shell = ShellScene(materials);
  // A joint: the child's quad takes two corners of its own and two of
  // its parent's, with their colours and normals.
  const std::string joint = UnderCamera(
      "material M {\ncolor 0x806040\ntype GOURAUD\n}\n"
      "material J {\ntype COLOR1\ntype COLOR_VERTEX\ntype GOURAUD\n}\n",
      kParaLight + std::string("mesh P {\n-100 0 400 0 3000 0\n-150 -100 0 0xff0000\n50 -100 0 "
                               "0x00ff00\n50 100 0 0x0000ff\n-150 100 0 0xffffff\nM\n0 1 2 3\n"
                               "mesh Q {\n250 0 0 0 0 0\n0 -100 -50 0xffff00\n0 100 -50 0x00ffff\n"
                               "J\n3 0 1 4\n}\n}\n"));
  const Row rows[] = {
      {"levels_of_detail", lod},
      FloorThroughTheNearPlane(),
      // Squared distances 16 and about 18: too far for a far range of 10,
      // too near for a near range of 20, within 10 to 20; a parent out of
      // range hides its child.
      {"ranges",
       UnderCamera(
           materials,
           kParaLight +
               std::string("mesh F {\n-150 0 400 0 0 0 100 0 10\n-50 -50 0\n50 -50 0\n0 50 0\nR\n0 1 2\n}\n"
                           "mesh N {\n0 0 400 0 0 0 100 20 RANGE_INFINITY\n-50 -50 0\n50 -50 0\n0 50 0\nR\n0 1 2\n}\n"
                           "mesh I {\n150 0 400 0 0 0 100 10 20\n-50 -50 0\n50 -50 0\n0 50 0\nG\n0 1 2\n}\n"
                           "mesh P {\n0 150 400 0 0 0 100 0 10\n-50 -50 0\n50 -50 0\n0 50 0\nR\n0 1 2\n"
                           "mesh C {\n0 -300 0 0 0 0\n-50 -50 0\n50 -50 0\n0 50 0\nB\n0 1 2\n}\n}\n"))},
      {"ancestor_vertices", joint},
      // An animation moves nothing by itself; the mesh inside it is drawn.
      {"mesh_in_an_animation",
       UnderCamera(materials, kParaLight + std::string("anim A {\n0 0 0 0 0 0\nlength 10\nposition 0 100 0 0\n") +
                                  Cube("G") + "}\n")},
      // The same joint with its child turned: the parent's corners keep
      // the parent's normals, drawn from lists or not.
      {"ancestor_vertices_turned_child", Replaced(joint, "mesh Q {\n250 0 0 0 0 0", "mesh Q {\n250 0 0 -4000 0 1500")},
      {"camera_under_shell", shell},
      {"camera_under_shell_classic", shell, kLightClassic},
      // The camera rides a turned mesh: the mesh, drawn too, and its
      // sibling are placed through it.
      {"camera_under_mesh", materials +
                                "mesh V {\n0 0 0 0 3000 0\n-150 -250 100\n150 -250 100\n0 -150 100\nR\n0 1 2\n"
                                "camera C {\n0 0 -500 -2000 0 0\n32 32 32 32\n10 6000 5000\n}\n"
                                "light L {\n0 0 -500 0 0 0\npara 0 24\n}\n" +
                                Cube("G", "100 50 0 6000 4000 0 80") + "}\n"},
      // Another subtree of the root is not drawn, and its light not lit.
      {"other_subtree", shell + "shell O {\n0 0 0 0 0 0\ncolorlight A {\n0 0 0 0 0 0\nambient 0xffffff\n}\n" +
                            Cube("B", "-80 -50 -100 0 0 0") + "}\n"},
      // Scales of the shell and the camera: the view leaves them out.
      {"scaled_shell_and_camera",
       Replaced(Replaced(shell, "0 2000 0\n", "0 2000 0 150\n"), "-1000 0\n", "-1000 0 200\n")},
      {"wire",
       UnderCamera(materials, Cube("R") + "mesh W {\n0 0 900 0 0 0\n-300 -300 0\n300 -300 0\n0 300 0\nB\n0 1 2\n}\n"),
       kLightSaturated, true, 0x000000},
      // Orthographic: a unit covers 3.2 pixels.
      {"wire_ortho",
       UnderCamera(materials, Cube("R", "0 0 350 6000 4000 0 500") +
                                  "mesh W {\n0 0 900 0 0 0\n-800 -800 0\n800 -800 0\n0 800 0\nB\n0 1 2\n}\n"),
       kLightSaturated, true, 0x000000, true},
  };
  for (const Row& row : rows) Check(row);
  // No clearing: the second frame keeps the first one's background and
  // depth, and fogs in its own colour.
  Check({"nil_colour", UnderCamera(materials, kParaLight + Cube("G") + Cube("B", "200 100 800 0 0 0"), "10 300 1000"),
         kLightSaturated, false, 0x204060},
        0xe0c0a0);
}

// As an editor of a material does: the changed byte and the session's flag.
void Changed(Session3d* s, Material* m) {
  m->changed = 1;
  s->materialsChanged = 1;
}

TEST_F(ReferenceFramesTest, ChangesBetweenFrames) {
  // A frame of the scene before, then one after the change, judged against
  // the scene text written with the change.
  const std::string before = UnderCamera("material M {\ncolor 0xc03020\ntype NOLIGHT\n}\n", kParaLight + Cube("M"));
  Check({"changed_colour", UnderCamera("material M {\ncolor 0x2060c0\ntype NOLIGHT\n}\n", kParaLight + Cube("M"))},
        0xffffffff, before, [](Session3d* s) {
          Material* m = MaterialNamed(s, "M");
          MaterialSetFlatColor(m, 0x2060c0);
          Changed(s, m);
        });
  Check({"changed_type", UnderCamera("material M {\ncolor 0xc03020\ntype NOLIGHT\ntype LIGHT\ntype GOURAUD\n}\n",
                                     kParaLight + Cube("M"))},
        0xffffffff, before, [](Session3d* s) {
          Material* m = MaterialNamed(s, "M");
          m->typeBits |= MAT_LIGHT | MAT_GOURAUD;
          Changed(s, m);
        });
  // A material given the texture of another (loaded with it).
  const std::string two = "material U {\ntexture stripes.bmp\ntype NOLIGHT\n}\n";
  Check({"changed_texture", UnderCamera(two + "material T {\ntexture stripes.bmp\ntype NOLIGHT\n}\n",
                                        Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
        0xffffffff,
        UnderCamera(two + "material T {\ntexture ramps.bmp\ntype NOLIGHT\n}\n",
                    Square("T", "0 0 0 1 255 0 2 255 255 3 0 255")),
        [](Session3d* s) {
          Material* m = MaterialNamed(s, "T");
          MaterialSetTexture(m, MaterialNamed(s, "U")->texture);
          Changed(s, m);
        });
  // A texture given other pixels in place, as the texture fills and the
  // bitmap imports do: only its changed byte and the session's check mark
  // tell the frame.
  static std::string refill;
  refill = folder_ + "/stripes.bmp";
  Check(
      {"refilled_texture", UnderCamera("material T {\ntexture stripes.bmp\ntype NOLIGHT\n}\n",
                                       Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      0xffffffff,
      UnderCamera("material T {\ntexture ramps.bmp\ntype NOLIGHT\n}\n", Square("T", "0 0 0 1 255 0 2 255 255 3 0 255")),
      [](Session3d* s) {
        Texture* t = MaterialNamed(s, "T")->texture;
        EXPECT_TRUE(TextureLoadFile(t, refill.c_str()));
        EXPECT_TRUE(TextureApplyEffects(t));
        TextureUpload(t);
        t->changed = 1;
        s->checkMaterials = 1;
      });
  // Transparency as the material natives set it, shown by its type bit.
  Check({"changed_transparency",
         UnderCamera("material M {\ncolor 0xc03020\ntype NOLIGHT\ntype TRANSPARENCY128\n}\n", kParaLight + Cube("M"))},
        0xffffffff, before, [](Session3d* s) {
          Material* m = MaterialNamed(s, "M");
          MaterialSetTransparency(m, 128);
          m->typeBits |= MAT_TRANSP;
          Changed(s, m);
        });
  // A colour light given new colours, as the light natives store them: no
  // change byte, the frame reads the light again.
  const std::string lit = "material M {\ncolor 0xc0c0c0\ntype GOURAUD\n}\n";
  Check({"changed_light", UnderCamera(lit, "colorlight L {\n0 0 0 0 0 0\npara 0x202020 0x80c040\n}\n" + Cube("M"))},
        0xffffffff, UnderCamera(lit, "colorlight L {\n0 0 0 0 0 0\npara 0x000000 0x404040\n}\n" + Cube("M")),
        [](Session3d* s) {
          for (TreeNode* n = FindCamera(s->root)->firstChild; n != nullptr; n = n->next) {
            if (n->type != kTypeLight) continue;
            auto* light = static_cast<LightNode*>(n);
            ColorChannels(0x202020, light->ambient);
            ColorChannels(0x80c040, light->diffuse);
            light->intensity1 = LightColorIntensity(light->ambient);
            light->intensity2 = LightColorIntensity(light->diffuse);
          }
        });
  // A node moved and turned: its local matrix is stale, nothing else.
  Check({"moved_node", UnderCamera("material M {\ncolor 0xc03020\ntype NOLIGHT\n}\n",
                                   kParaLight + Cube("M", "-50 30 350 2000 4000 0"))},
        0xffffffff, before, [](Session3d* s) {
          auto* cube = static_cast<SceneNode*>(FindCamera(s->root)->firstChild);
          cube->transform.position[0] -= 0.5f;
          cube->transform.position[1] += 0.3f;
          cube->transform.angles[1] = 2000 * 360.0f / 65536;
          cube->transform.dirty = 1;
        });
}

// Software frames of the same scenes against the reference's model of the
// software renderer.
class SoftReferenceFramesTest : public SoftFrameTest {
 protected:
  void SetUp() override {
    SoftFrameTest::SetUp();
    folder_ = TestFolder();
  }
  void Check(const Row& row) {
    SCOPED_TRACE(row.name);
    SessionReset(session_.get());
    SceneLoadHooks hooks;
    hooks.context = &folder_;
    hooks.findFile = FindTexture;
    Load(row.scene, hooks);
    SoftBitmap b(kSize, kSize);
    Frame(b, row.background, true, row.wire, row.ortho);
    // RGBA rows, bottom row first, as the reference reads frames.
    std::vector<uint8_t> frame;
    for (int y = kSize - 1; y >= 0; y--)
      for (int x = 0; x < kSize; x++) {
        auto [blue, green, red] = b.At(x, y);
        frame.insert(frame.end(),
                     {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 255});
      }
    Judge(folder_, row, 0xffffffff, frame, ".soft", true);
  }
  std::string folder_;
};

TEST_F(SoftReferenceFramesTest, ShadingLightsAndFog) {
  const std::string fogged =
      "material L {\ncolor 0xc08040\ntype GOURAUD\n}\nmaterial U {\ncolor 0x40c080\ntype NOLIGHT\n}\n";
  const Row rows[] = {
      {"flat", UnderCamera("material M {\ncolor 0xc03020\n}\n", kParaLight + Cube("M"))},
      {"smooth", UnderCamera("material M {\ncolor 0x30c040\ntype GOURAUD\n}\n", kParaLight + Cube("M"))},
      {"unlit", UnderCamera("material M {\ncolor 0x8040c0\ntype NOLIGHT\n}\n", Cube("M"))},
      {"default_light", UnderCamera("material M {\ncolor 0xa0a0a0\ntype GOURAUD\n}\n", Cube("M"))},
      {"default_light_turned_camera",
       Replaced(UnderCamera("material M {\ncolor 0xa0a0a0\ntype GOURAUD\n}\n", Cube("M")), "0 0 -600 0 0 0",
                "0 0 -600 -6000 5000 2000")},
      Lit("plain_ambient", "light A {\n0 0 0 0 0 0\nambient 20\n}\n"),
      Lit("plain_para", "light P {\n0 0 0 3000 2000 0\npara 10 50\n}\n"),
      Lit("plain_omni", "light O {\n150 100 200 0 0 0\nomni 8 60 150\n}\n"),
      Lit("plain_spot", "light S {\n100 0 0 1500 0 0\nspot 8 60 900\n}\n"),
      Lit("colour_para", "colorlight P {\n0 0 0 32768 -3000 0\npara 0x101010 0xc08040 0\n}\n"),
      Lit("colour_omni", "colorlight O {\n-150 100 300 0 0 0\nomni 0x100800 0xffffff 0 180 40 8\n}\n"),
      Lit("two_kinds",
          "light A {\n0 0 0 0 0 0\nambient 10\n}\ncolorlight P {\n0 0 0 32768 3000 0\npara 0 0x4080c0 0\n}\n"),
      {"fog",
       UnderCamera(fogged, kParaLight + Cube("L", "-130 0 450 6000 4000 0 80") + Cube("U", "130 0 550 2000 9000 0 80"),
                   "10 400 800"),
       kLightSaturated, false, 0x8080ff},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(SoftReferenceFramesTest, TexturesAndTranslucency) {
  const std::string ramps = "material T {\ntexture ramps.bmp\ntype NOLIGHT\n}\n";
  const std::string wall = "mesh W {\n0 0 800 0 0 0\n-400 -400 0\n400 -400 0\n400 400 0\n-400 400 0\nB\n0 1 2 3\n}\n";
  const std::string behind = "material B {\ncolor 0x406080\ntype NOLIGHT\n}\n";
  const Row rows[] = {
      {"textured", UnderCamera(ramps, Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"textured_lit", UnderCamera("material T {\ntexture ramps.bmp\ntype GOURAUD\n}\n",
                                   kParaLight + Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"repeat", UnderCamera("material T {\ntexture stripes.bmp\ntype NOLIGHT\n}\n",
                             Square("T", "0 -128 -128 1 600 -128 2 600 600 3 -128 600"))},
      {"magnified", UnderCamera(ramps, Square("T", "0 100 100 1 140 100 2 140 140 3 100 140"))},
      {"resampled", UnderCamera("material T {\ntexture wide.bmp\ntype NOLIGHT\n}\n",
                                Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"effects", UnderCamera("material T {\ntexture %XC00FF0080%ramps.bmp\ntype NOLIGHT\n}\n",
                              Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"))},
      {"sphere_map", UnderCamera("material E {\ntexture ramps.bmp\ntype ENV\ntype NOLIGHT\n}\n", Cube("E"))},
      {"fog_textured",
       UnderCamera("material T {\ntexture ramps.bmp\n}\n", kParaLight + Square("T", "0 0 0 1 255 0 2 255 255 3 0 255"),
                   "10 300 800"),
       kLightSaturated, false, 0xc0c0c0},
      // The stripes' blue keyed out: the wall behind shows through.
      {"keyed",
       UnderCamera("material T {\ntexture %AFF404005%stripes.bmp\ntype TRANSPARENCY60\ntype NOLIGHT\n}\n" + behind,
                   Square("T", "0 0 0 1 255 0 2 255 255 3 0 255") + wall)},
      {"keyed_blend",
       UnderCamera("material T {\ntexture %AFF404005%stripes.bmp\ntype TRANSPARENCY200\ntype NOLIGHT\n}\n" + behind,
                   Square("T", "0 0 0 1 255 0 2 255 255 3 0 255") + wall)},
      {"ramp", UnderCamera("material G {\ncolor 0x20ff80\ntype TRANSPARENCY100\n}\n" + behind, Cube("G") + wall)},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(SoftReferenceFramesTest, PlacesWireAndTheNearPlane) {
  const std::string materials = kThreeMaterials;
  const std::string shell = ShellScene(materials);
  const Row rows[] = {
      {"camera_under_shell", shell},
      FloorThroughTheNearPlane(),
      {"wire",
       UnderCamera(materials, Cube("R") + "mesh W {\n0 0 900 0 0 0\n-300 -300 0\n300 -300 0\n0 300 0\nB\n0 1 2\n}\n"),
       kLightSaturated, true, 0x000000},
      {"ortho", UnderCamera(materials, kParaLight + Cube("R", "0 0 350 6000 4000 0 500")), kLightSaturated, false,
       0x000000, true},
  };
  for (const Row& row : rows) Check(row);
}

// A row whose sprites, children of the camera, and transparency orders
// are in its text too.
Row WithSprites(const char* name, const std::string& materials, const std::string& body, std::vector<Sprite> sprites,
                uint8_t lightModel = kLightSaturated, const std::string& depth = "10 6000 5000",
                std::vector<std::pair<const char*, int32_t>> orders = {}) {
  std::string blocks;
  for (auto [material, order] : orders)
    blocks += "order " + std::string(material) + " {\n" + std::to_string(order) + "\n}\n";
  Row row{name, UnderCamera(materials + blocks, body + SpriteBlocks(sprites), depth), lightModel};
  row.sprites = std::move(sprites);
  row.orders = std::move(orders);
  return row;
}

// A wall of material B far behind the sprites.
const char kWall[] = "mesh W {\n0 0 900 0 0 0\n-600 -600 0\n600 -600 0\n600 600 0\n-600 600 0\nB\n0 1 2 3\n}\n";

TEST_F(ReferenceFramesTest, Sprites) {
  const std::string wall = kWall;
  const std::string colours =
      "material F {\ncolor 0xc04020\ntype NOLIGHT\n}\nmaterial C {\ncolor 0x102030\nfacecolor1 0x40c0e0\n"
      "type COLOR1\ntype NOLIGHT\n}\nmaterial V {\ntype COLOR1\ntype COLOR_VERTEX\ntype NOLIGHT\n}\n"
      "material B {\ncolor 0x406080\ntype NOLIGHT\n}\n";
  Sprite vertex{"V", 0, -150, 500, 1.2f, 0.8f, 30, 0};
  vertex.colours = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  const std::string textures =
      "material T {\ntexture ramps.bmp\ntype NOLIGHT\n}\nmaterial A {\ntexture %AFF404005%stripes.bmp\ntype "
      "NOLIGHT\n}\n"
      "material U {\ncolor 0xe0e040\ntype NOLIGHT\n}\nmaterial S {\ntexture stripes.bmp\ntype NOLIGHT\n}\n"
      "material X {\ntexture ramps.bmp\nfacecolor1 0xff8040\ntype COLOR1\ntype COLOR_VERTEX\ntype NOLIGHT\n}\n"
      "material E {\ntexture ramps.bmp\ntype ENV\ntype NOLIGHT\n}\nmaterial B {\ncolor 0x406080\ntype NOLIGHT\n}\n";
  Sprite repeated{"T", -150, 120, 500, 0.9f, 0.9f};
  repeated.uv = {0, 0, 2, 0, 2, 1, 0, 1};
  // Repeated after the other repeated sprite, with a texture of its own.
  Sprite stripes{"S", -170, -170, 500, 0.6f, 0.6f};
  stripes.uv = {0, 0, 2, 0, 2, 2, 0, 2};
  Sprite tinted{"X", 0, -150, 500, 0.9f, 0.9f, -20};
  tinted.colours = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  const std::string bis =
      "material D {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.5\ntype NOLIGHT\n}\n"
      "material G {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.3\nfacecolor2 0x80ff80\ntype COLOR2\ntype NOLIGHT\n}\n"
      "material K {\ntexture ramps.bmp\ntexturebis stripes.bmp 0.6\ntype COLOR2\ntype COLOR_VERTEX\ntype NOLIGHT\n}\n";
  Sprite coloured{"K", 0, -150, 500, 0.9f, 0.9f};
  coloured.coloursBis = {0xff4040, 0x40ff40, 0x4040ff, 0xffffff};
  coloured.uvBis = {0, 0, 1, 0, 1, 2, 0, 2};
  const std::string lit = "material L {\ncolor 0xa0a0a0\n}\nmaterial M {\ntexture ramps.bmp\n}\n";
  const std::vector<Sprite> litSprites = {{"L", -120, 0, 500, 1, 1}, {"M", 120, 0, 500, 1, 1, 45}};
  const Row rows[] = {
      // A half size of 0.5 at scale 200 covers as much as one of 1.
      WithSprites("sprite_colours", colours, wall,
                  {{"F", -150, 120, 500, 0.5f, 0.8f, 0, 1, 200}, {"C", 150, 120, 500, 1, 0.5f, 60}, vertex}),
      WithSprites("sprite_textures", textures, wall,
                  // The keyed sprite after an untextured one is alpha-tested again.
                  {stripes,
                   repeated,
                   {"A", 150, 120, 500, 1, 1},
                   {"U", 0, 0, 550, 0.4f, 0.4f},
                   {"A", 0, 0, 500, 0.5f, 0.5f},
                   tinted,
                   {"E", 150, -150, 450, 0.8f, 0.8f}}),
      WithSprites("sprite_second_texture", bis, "",
                  {{"D", -150, 120, 500, 0.9f, 0.9f}, {"G", 150, 120, 500, 0.9f, 0.9f, 90}, coloured}),
      WithSprites("sprite_lit", lit, kParaLight, litSprites),
      WithSprites("sprite_lit_classic", lit, kParaLight, litSprites, kLightClassic),
      WithSprites("sprite_fog", lit, kParaLight, litSprites, kLightSaturated, "10 300 800"),
  };
  for (const Row& row : rows) Check(row);
  // The camera rolled by 30 degrees: a sprite keeping its angle to the world
  // turns by -30 on the screen, one keeping it to the screen does not.
  Row rolled = WithSprites("sprite_rolled_camera", colours, wall,
                           {{"F", -150, 0, 500, 1.2f, 0.4f, 0, 1}, {"C", 150, 0, 500, 1.2f, 0.4f, 0, 0}});
  rolled.scene = Replaced(rolled.scene, "0 0 -600 0 0 0", "0 0 -600 0 0 5461");
  Check(rolled);
}

TEST_F(ReferenceFramesTest, TransparentPrimitives) {
  const std::string wall = kWall;
  const std::string materials =
      "material H {\ncolor 0xe04020\ntype TRANSPARENCY128\ntype NOLIGHT\n}\n"
      "material R {\ntexture ramps.bmp\ntype TRANSPARENCY64\ntype NOLIGHT\n}\n"
      "material V {\ntype COLOR1\ntype COLOR_VERTEX\ntype TRANSPARENCY100\ntype NOLIGHT\n}\n"
      "material C {\ntexture ramps.bmp\nfacecolor1 0x80ff80\ntype COLOR1\ntype TRANSPARENCY90\ntype NOLIGHT\n}\n"
      "material E {\ntexture ramps.bmp\ntype ENV\ntype TRANSPARENCY150\ntype NOLIGHT\n}\n"
      "material Z {\ncolor 0x20e0e0\ntype TRANSPARENCY0\ntype NOLIGHT\n}\n"
      "material O {\ncolor 0x30d040\ntype NOLIGHT\n}\nmaterial B {\ncolor 0x406080\ntype NOLIGHT\n}\n";
  Sprite vertex{"V", 60, -40, 550, 1, 1, 20, 0};
  vertex.colours = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
  Sprite repeated{"R", -60, 40, 450, 1, 1};
  repeated.uv = {0, 0, 2, 0, 2, 1, 0, 1};
  // Made near, far, middle: only the sort draws them back to front. The
  // opaque sprite in front hides a corner of the middle one; transparency
  // 0 still blends at full opacity here.
  const std::vector<Sprite> overlapping = {repeated,
                                           {"H", 0, 0, 700, 1.5f, 1.5f},
                                           vertex,
                                           {"O", 130, -120, 400, 0.4f, 0.4f},
                                           {"C", -150, -150, 500, 0.6f, 0.6f},
                                           {"E", 150, 150, 500, 0.6f, 0.6f},
                                           {"Z", -150, 150, 500, 0.5f, 0.5f}};
  // The far sprite of order 2 is drawn over the near one of order 0.
  const std::vector<Sprite> ordered = {{"H", 0, 0, 450, 1, 1}, {"V", 50, 50, 700, 1.5f, 1.5f}};
  const Row rows[] = {
      WithSprites("transparent_sprites", materials, wall, overlapping),
      WithSprites("transparent_sprites_fog", materials, wall, overlapping, kLightSaturated, "10 300 1000"),
      WithSprites("transparency_orders", materials, wall, ordered, kLightSaturated, "10 6000 5000", {{"V", 2}}),
      WithSprites("transparency_orders_equal", materials, wall, ordered, kLightSaturated, "10 6000 5000",
                  {{"V", 3}, {"H", 3}}),
  };
  for (const Row& row : rows) Check(row);
  // Two squares of one mesh, the near one first in the text, with a sprite
  // between them; the far square and the sprite in coloured materials.
  const std::string twoSquares =
      "mesh D {\n0 0 0 0 0 0\n-150 -150 450 0xff0000\n150 -150 450 0x00ff00\n150 150 450 0x0000ff\n-150 150 450\n"
      "-50 -50 750\n250 -50 750\n250 250 750\n-50 250 750\n";
  const std::string faceMaterials =
      materials +
      "material P {\ncolor 0x8080ff\ntype TRANSPARENCY120\ntype NOLIGHT\n}\n"
      "material Q {\ntexture ramps.bmp\ntype COLOR1\ntype COLOR_VERTEX\ntype TRANSPARENCY80\ntype NOLIGHT\n}\n"
      "material S {\ntexture ramps.bmp\ntype ENV\ntype GOURAUD\ntype TRANSPARENCY60\ntype NOLIGHT\n}\n";
  const Row faceRows[] = {
      WithSprites("translucent_faces", faceMaterials, wall + twoSquares + "P\n0 1 2 3\nV\n4 5 6 7\n}\n",
                  {{"H", 100, 100, 600, 0.8f, 0.8f}}),
      WithSprites("translucent_faces_textured", faceMaterials,
                  wall + twoSquares + "Q\n0 0 0 1 510 0 2 510 255 3 0 255\nC\n4 0 0 5 255 0 6 255 255 7 0 255\n}\n" +
                      Cube("S", "-250 -200 500 6000 4000 0 60") + Cube("E", "250 -200 500 2000 3000 0 60"),
                  {{"R", 100, 100, 600, 0.8f, 0.8f}}),
      WithSprites("translucent_faces_orders", faceMaterials, wall + twoSquares + "P\n0 1 2 3\nV\n4 5 6 7\n}\n",
                  {{"H", 100, 100, 600, 0.8f, 0.8f}}, kLightSaturated, "10 6000 5000", {{"P", 1}, {"H", 4}}),
  };
  for (const Row& row : faceRows) Check(row);
  // Orthographic: every key is 1, and the sprites come in the list's order.
  Row ortho =
      WithSprites("transparent_sprites_ortho", materials, wall, {{"H", -50, 0, 450, 8, 8}, {"V", 50, 0, 700, 8, 8}});
  ortho.ortho = true;
  Check(ortho);
}

}  // namespace
