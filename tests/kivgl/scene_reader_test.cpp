// The scene text reader on a software session: lines and tokens, numbers,
// framing, every block read here, the reports (log line and result text)
// and the mended cases (includes, long lines, nesting, bad indices).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "scenefile/scene_reader.h"
#include "scenefile/scene_text.h"

namespace {

// A broken text, its log line and its result text. ExpectReports runs lists of these for the
// general and the collision reports.
struct ReportCase {
  std::string text;
  std::string logLine;
  std::string result;
};

// Keeps files, texture paths and log lines in memory, so that a test decides what the reader's
// hooks find and sees what they were asked. String and File load under the same root, and Child
// then walks the nodes that were made.
class SceneReaderTest : public ::testing::Test {
 protected:
  Session3d session{false};
  std::vector<std::string> log;
  std::map<std::string, std::string> files;  // what includes may open
  std::map<std::string, std::string> paths;  // the texture files found
  std::vector<std::string> asked;            // the texture names looked up
  // Counts the handles asked for, for nodes and for resources alike; tests use it to show that
  // skipped blocks and collision sub-shapes ask for none.
  int handles = 0;
  SceneLoadHooks hooks;

  void SetUp() override {
    ASSERT_TRUE(SessionCreateRoot(&session));
    hooks.context = this;
    hooks.makeHandle = [](void* c, EngineObject*, SceneHandleKind) { static_cast<SceneReaderTest*>(c)->handles++; };
    // An unknown name gives a null pointer, which the reader reports as a missing include. A known
    // one gives a new temporary file on each call, so the same include can be opened several
    // times. The fixture keeps no hold on the file.
    hooks.openInclude = [](void* c, const char* name) -> FILE* {
      auto& f = static_cast<SceneReaderTest*>(c)->files;
      auto it = f.find(name);
      if (it == f.end()) return nullptr;
      FILE* file = std::tmpfile();
      std::fwrite(it->second.data(), 1, it->second.size(), file);
      // Writing leaves the position at the end; without the rewind the reader would see an empty
      // file.
      std::rewind(file);
      return file;
    };
    hooks.findFile = [](void* c, const char* name, std::string* path) {
      auto* test = static_cast<SceneReaderTest*>(c);
      // Recorded before the look-up, so that names which are not found are seen by the tests too.
      test->asked.push_back(name);
      auto it = test->paths.find(name);
      if (it == test->paths.end()) return false;
      *path = it->second;
      return true;
    };
    hooks.log = [](void* c, const char* format, const char* arg) {
      char line[2048];
      std::snprintf(line, sizeof line, format, arg);
      static_cast<SceneReaderTest*>(c)->log.push_back(line);
    };
  }
  // Gives 0 on success and -1 on failure, where File gives 1.
  int String(const std::string& text) { return SceneLoadFromString(&session, text.c_str(), session.root, 100, hooks); }
  // The file is closed here after the load, so SceneLoadFromFile must leave it open.
  int File(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int r = SceneLoadFromFile(&session, f, session.root, 100, hooks);
    std::fclose(f);
    return r;
  }
  // Children stand newest first: index 0 is the block read last, and a null p means the root. A
  // list shorter than i gives a null pointer, and the cast to T is unchecked, so the test must
  // know the kind of node at that place.
  template <class T = SceneNode>
  T* Child(int i, TreeNode* p = nullptr) {
    TreeNode* c = (p != nullptr ? p : session.root)->firstChild;
    while (c != nullptr && i-- > 0) c = c->next;
    return static_cast<T*>(c);
  }
  // Each text loaded from a file and from a string makes its one report.
  void ExpectReports(const std::vector<ReportCase>& cases) {
    for (const ReportCase& c : cases) {
      // Some texts run past a thousand characters, so only their start goes into the failure
      // message.
      SCOPED_TRACE(c.text.substr(0, 80));
      log.clear();
      SessionReset(&session);
      // A failed load gives 1 from a file and -1 from a string; the report must not depend on
      // which was used.
      EXPECT_EQ(File(c.text), 1);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], c.logLine);
      EXPECT_EQ(SceneLoadResult(), c.result);
      // Runs last, because its own log line would spoil the count of one above.
      EXPECT_EQ(String(c.text), -1);
    }
  }
  int ChildCount(TreeNode* p = nullptr) {
    int n = 0;
    for (TreeNode* c = (p != nullptr ? p : session.root)->firstChild; c != nullptr; c = c->next) n++;
    return n;
  }
};

const char* kMat = "material M {\ncolor 0xff8000\n}\n";
// One triangle on three vertices. It needs kMat ahead of it, because its face section names the
// material M and an unknown name ends the load.
const char* kCube1 = "topo T {\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n}\n";

TEST(SceneText, Numbers) {
  // The same token is put through the three number readers, which stop at different characters.
  struct Case {
    const char* token;
    float real;
    int32_t integer;
    int32_t color;
  };
  // Each reader takes the longest start it understands and gives 0 if there is none. "-2e2x" is
  // -200 as a real, -2 as an integer, which stops at the e, and 0 as a colour, where a minus is no
  // hex digit. Integers out of range stop at the limits of int32_t. Unlike strtof, the real reader
  // takes neither "inf" nor a hex number.
  const Case cases[] = {
      {"1.5", 1.5f, 1, 1},
      {"-2e2x", -200.0f, -2, 0},
      {"abc", 0, 0, 0xabc},
      {".5", 0.5f, 0, 0},
      {"1e", 1.0f, 1, 0x1e},
      {"0xff00ff", 0, 0, 0xff00ff},
      {"99999999999", 1e11f, INT32_MAX, static_cast<int32_t>(0x99999999)},
      {"-99999999999", -1e11f, INT32_MIN, 0},
      {"", 0, 0, 0},
      {"inf", 0, 0, 0},
      {"+7", 7.0f, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_FLOAT_EQ(SceneReal(c.token), c.real);
    EXPECT_EQ(SceneInt(c.token), c.integer);
    EXPECT_EQ(SceneColor(c.token), c.color);
  }
  // Plain decimals, short and long, read as strtof reads them, bit for bit.
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; i++) {
    // A linear congruential step; unsigned overflow wraps by definition. The fixed start makes the
    // same tokens on each run, so a failure can be repeated.
    seed = seed * 1664525u + 1013904223u;
    // Gives 1 to 12 digits and a point place from 0 to digits + 1. The last two places are never
    // reached by the digit loop: with 3 digits, place 0 gives ".ddd", while 3 and 4 give a plain
    // integer.
    int digits = 1 + static_cast<int>(seed >> 28) % 12, point = static_cast<int>(seed >> 20) % (digits + 2);
    // The factor and the added number are both odd, so the lowest bit of seed flips at each step
    // and every second token is negative.
    std::string token = (seed & 1) != 0 ? "-" : "";
    uint32_t d = seed;
    for (int k = 0; k < digits; k++) {
      if (k == point) token += '.';
      d = d * 1664525u + 1013904223u;
      // Taken from the top byte, since the low bits of such a generator repeat after short
      // periods.
      token += static_cast<char>('0' + (d >> 24) % 10);
    }
    float want = std::strtof(token.c_str(), nullptr), got = SceneReal(token.c_str());
    // Comparing the bytes tells -0 from 0, which == would not.
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << token;
  }
  EXPECT_TRUE(std::signbit(SceneReal("-0.0")));
  // Distances are divided by 1000 here, not by 100 as positions are.
  EXPECT_FLOAT_EQ(SceneLodDistance("10"), 0.01f);
  EXPECT_EQ(SceneLodDistance("RANGE_INFINITY"), FLT_MAX);
  // 65536 units make a full turn: 16384 * 360 / 65536 = 90.
  EXPECT_FLOAT_EQ(SceneAngle("16384"), 90.0f);
}

TEST(SceneText, LinesAndTokens) {
  struct Case {
    const char* text;
    bool fromString;
    std::vector<std::string> lines;  // tokens joined by "|"
  };
  // Blank lines and comment lines are not handed out, and a # inside a token, as in z#w, starts no
  // comment. A byte above 127 ends the line in a string but stays part of the token in a file. A
  // last line without a line break still counts.
  const Case cases[] = {
      {"a b\r\nc\r\n", true, {"a|b", "c"}},  {"\t\t x\t y  # comment\nz#w", true, {"x|y", "z#w"}},
      {"# all\n  \n\n", true, {}},           {"na\xe9me x", true, {"na", "me|x"}},
      {"na\xe9me x", false, {"na\xe9me|x"}}, {"last", false, {"last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SceneReadContext ctx;
    // ctx.text points into this copy, so it must live as long as the reading goes on.
    std::string text = c.text;
    FILE* f = nullptr;
    if (c.fromString) {
      ctx.text = reinterpret_cast<const unsigned char*>(text.c_str());
    } else {
      f = std::tmpfile();
      std::fputs(c.text, f);
      std::rewind(f);
      ctx.file = f;
    }
    std::vector<std::string> got;
    // Gives false at the end of the input; the loop relies on it skipping empty lines by itself.
    while (SceneNextLine(&ctx)) {
      std::string joined;
      for (int i = 0; i < ctx.tokenCount; i++) joined += (i ? "|" : "") + std::string(ctx.tokens[i]);
      got.push_back(joined);
    }
    EXPECT_EQ(got, c.lines);
    if (f != nullptr) std::fclose(f);
  }
}

TEST(SceneText, LineLimit) {
  // The longest line that is accepted and the shortest that is not; the line break is not counted.
  std::string ok(1022, 'a'), longer(1023, 'a');
  for (const auto& [line, length] : {std::pair{ok, 1022}, std::pair{longer, 0}}) {
    SceneReadContext ctx;
    std::string text = line + "\nnext\n";
    ctx.text = reinterpret_cast<const unsigned char*>(text.c_str());
    // A line that is too long gives length 0, so tooLong has to be looked at to learn why. The
    // text after the line break shows that reading stops there.
    EXPECT_EQ(SceneReadLine(&ctx), length);
    EXPECT_EQ(ctx.tooLong, length == 0 ? 1 : 0);
  }
}

// Every report: its log line and the result text of a file load.
TEST_F(SceneReaderTest, Reports) {
  // A std::string, so that the literals below can be joined to it with +; two plain pointers could
  // not be added.
  const std::string m = kMat;
  // The texts break off at different depths, so that each block reader meets the end of the input
  // itself. The log line and the result text do not always name the same function, as with a mesh
  // cut off after its topo line, so neither can be derived from the other.
  const std::vector<ReportCase> cases = {
      {"junk\n", "include, material, mesh or camera expected - M3DloadA in BaseNode : \n",
       " include, material, mesh or camera expected "},
      {"other X {\nline\n", "unexpected end of file - M3DloadUnknown \n", " unexpected end of file - M3DloadUnknown"},
      {"shell S {\n0 0 0 0 0 0\nshell C {\n0 0 0 0 0 0\n}\n", "unexpected end of file - M3DrecursObj in BaseNode : S\n",
       " unexpected end of file - M3DrecursObj"},
      {"topo T {\n", "unexpected end of file - M3DloadTopo in Topo : T\n", " unexpected end of file - M3DloadTopo"},
      {"topo T {\n0 0 0\n1 2 3 4 5 6\n}\n", "} expected - M3DloadTopo in Topo : T\n", " } expected in M3DloadTopo"},
      {"topo T {\n0 0 0\n", "unexpected end of file - M3Dloadvrt in Mesh : T\n",
       " unexpected end of file - M3Dloadvrt "},
      {"topo T {\n0 0 0\nNone\n0 0 0\n}\n", "unexpected name of material - M3Dloadpol in Mesh : T\n",
       " unexpected name of material : None"},
      {m + "topo T {\n0 0 0\nM\n", "unexpected end of file - M3Dloadpol in Mesh : T\n",
       " unexpected end of file - M3Dloadpol"},
      {m + "topo T {\n0 0 0\nM\n0 0 0\n", "unexpected end of file - M3Dloadpol2 in Mesh : T\n",
       " unexpected end of file - M3Dloadpol2"},
      {"mesh A {\n0 0 0\n", "unexpected end of file - M3DloadMesh in Mesh : A\n",
       " unexpected end of file - M3DloadMesh"},
      {"mesh A {\n0 0 0 0 0 0\ntopo X\n", "topology expected - M3DloadMesh in Mesh : A\n", " topology expected"},
      {m + kCube1 + "mesh A {\n0 0 0 0 0 0\ntopo T\n", "unexpected end of file - M3DloadMesh in Mesh : A\n",
       " unexpected end of file - M3Dloadpol"},
      {m + kCube1 + "mesh A {\n0 0 0 0 0 0\ntopo T 10\ntopo T\n}\n", "topology expected - M3DloadMesh in Mesh : A\n",
       " topology expected"},
      {"mesh A {\n0 0 0 0 0 0\n}\nextra\n", "include, material, mesh or camera expected - M3DloadA in BaseNode : \n",
       " include, material, mesh or camera expected "},
      {"material M {\n", "unexpected end of file - M3DloadMat in Material : M\n",
       " unexpected end of file - M3DloadMat"},
      {"material M {\ntexturebis t.bmp\n}\n", "}, color, texture or type expected - M3DloadMat in Material : M\n",
       " }, color, texture or type expected - M3DloadMat"},
      {"camera C {\n0 0 0\n}\n", "position expected - M3DloadCam in Camera : C\n", " position expected - M3DloadCam"},
      {"camera C {\n0 0 0 0 0 0\n1 2 3\n", "projection parameters expected - M3DloadCam in Camera : C\n",
       " projection parameters expected - M3DloadCam"},
      {"camera C {\n0 0 0 0 0 0\n1 2 3 4\n1 2 3 4\n", "z parameters expected - M3DloadCam in Camera : C\n",
       " z parameters expected - M3DloadCam"},
      {"camera C {\n0 0 0 0 0 0\n1 2 3 4\n1 2 3\n", "unexpected end of file - M3DloadCam in Camera : C\n",
       " unexpected end of file - M3DloadCam"},
      {"camera C {\n0 0 0 0 0 0\n1 2 3 4\n1 2 3\nx y\n", "} expected - M3DloadCam in Camera : C\n", " } expected "},
      {"shell S {\n0 0\n", "position expected - M3DloadShell in Shell : S\n", " position expected - M3DloadShell"},
      {"shell S {\n", "unexpected end of file - M3DloadShell in Shell : S\n", " unexpected end of file - M3DloadShell"},
      {"light L {\n0 0 0 0 0 0\nomni\nx\n", "} expected - M3DloadLight in Light : L\n", " } expected - M3DloadLight"},
      {"colorlight L {\n0\n", "position expected - M3DloadColorLight in Light : L\n",
       " position expected - M3DloadLight"},
      {"colorlight L {\n", "unexpected end of file - M3DloadColorLight in Light : L\n",
       " unexpected end of file - M3DloadColorLight"},
      {"colorlight L {\n0 0 0 0 0 0\n", "unexpected end of file - M3DloadColorLight in Light : L\n",
       " unexpected end of file - M3DloadLight"},
      {"anim A {\n", "unexpected end of file - M3DloadAnim in Anim : A\n", " unexpected end of file - M3DloadAnim"},
      {"anim A {\n0 0 0 0 0 0\n", "unexpected end of file - M3DloadAnim in Anim : A\n",
       " unexpected end of file - M3DloadAnim"},
      {"anim A {\nlength\n}\n", "animation length expected - M3DloadAnim in Anim : A\n",
       " animation length expected - M3DloadAnim"},
      {"anim A {\nlength 5\nposition 0 1 2 3\n", "unexpected end of file - M3DloadAnim in Anim : A\n",
       " unexpected end of file - M3DloadAnim"},
      {"anim A {\nlength 5\nshell S {\n0 0 0 0 0 0\n}\nx y\n", "} expected - M3DloadAnim in Anim : A\n",
       " } expected - M3DloadAnim"},
      // Mended: failures that made no report.
      {"include missing.m3d\n", "include file not found - M3DloadA : missing.m3d\n", " include file not found"},
      {"shell S {\n" + std::string(1100, 'x') + "\n", "line too long - M3DreadLine\n", " line too long"},
      {std::string(1100, 'x') + "\nshell S {\n", "line too long - M3DreadLine\n", " line too long"},
  };
  ExpectReports(cases);
}

// Loads follow one another without a reset, which shows that a failed load does not hinder the
// next one.
TEST_F(SceneReaderTest, EmptyAndCommentedInputsLoad) {
  EXPECT_EQ(File(""), 0);
  // Only a load from a file ends in these words; a successful load from a string leaves a single
  // space.
  EXPECT_EQ(SceneLoadResult(), "File Loaded");
  // An unknown block is skipped up to its own closing brace, counting the inner braces: the shell
  // inside is not made, and z does not end the block.
  EXPECT_EQ(String("# nothing\r\nother X { # c\nshell Y {\n}\nz\n}\n"), 0);
  EXPECT_EQ(ChildCount(), 0);
  EXPECT_EQ(String("junk"), -1);
  EXPECT_EQ(SceneLoadResult(), " include, material, mesh or camera expected ");
  EXPECT_EQ(String("shell S{\n"), -1);  // two tokens
  // Each load starts its result text again.
  EXPECT_EQ(String("shell S {\n0 0 0 0 0 0\n}"), 0);
  EXPECT_EQ(SceneLoadResult(), " ");
}

TEST_F(SceneReaderTest, SiblingsStandReversedAndMaterialInsideANodeIsSkipped) {
  // A stands alone; B holds a complete material block and the shell C, so reading must go on
  // correctly after the skipped block.
  ASSERT_EQ(String("shell A {\n0 0 0 0 0 0\n}\nshell B {\n0 0 0 0 0 0\nmaterial X {\ncolor 0\n}\n"
                   "shell C {\n0 0 0 0 0 0\n}\n}\n"),
            0);
  EXPECT_EQ(Child(0)->name, "B");
  EXPECT_EQ(Child(1)->name, "A");
  EXPECT_EQ(Child(0, Child(0))->name, "C");
  EXPECT_EQ(session.materials.count, 0);
  // The three shells; the skipped material asks for no handle.
  EXPECT_EQ(handles, 3);
}

TEST_F(SceneReaderTest, HeaderConversions) {
  // Header order: three positions, three angles, scale in hundredths, near range, far range. S has
  // all nine; R stops after eight and Q swaps which range is infinite.
  ASSERT_EQ(String("shell S {\n100 200 300 16384 32768 -16384 50 4 RANGE_INFINITY\n}\n"
                   "shell R {\n0 0 0 0 0 0 200 9\n}\n"
                   "shell Q {\n0 0 0 0 0 0 200 RANGE_INFINITY 9\n}\n"),
            0);
  // S was read first, so it stands last of the three.
  auto* s = Child(2);
  EXPECT_FLOAT_EQ(s->transform.position[0], 1);
  EXPECT_FLOAT_EQ(s->transform.position[1], 2);
  EXPECT_FLOAT_EQ(s->transform.position[2], -3);
  // The fourth number goes to angles[1] and the fifth to angles[0]; only the sixth keeps its
  // place.
  EXPECT_FLOAT_EQ(s->transform.angles[1], 90);
  EXPECT_FLOAT_EQ(s->transform.angles[0], 180);
  EXPECT_FLOAT_EQ(s->transform.angles[2], -90);
  EXPECT_FLOAT_EQ(s->transform.scale, 0.5f);
  EXPECT_FLOAT_EQ(s->nearRange, 4);
  // An infinite far range is stored as -10.
  EXPECT_FLOAT_EQ(s->farRange, -10);
  EXPECT_FLOAT_EQ(Child(1)->nearRange, 0);  // eight tokens: no ranges
  EXPECT_FLOAT_EQ(Child(1)->transform.scale, 2);
  // An infinite near range becomes 0, the same as a missing one.
  EXPECT_FLOAT_EQ(Child(0)->nearRange, 0);
  EXPECT_FLOAT_EQ(Child(0)->farRange, 9);
}

TEST_F(SceneReaderTest, GeometryLinesAndFaces) {
  // Both materials are called M. The vertex lines carry no, one or two colours, the light line
  // adds no vertex, and the second M line has no faces after it, which is allowed.
  ASSERT_EQ(String(std::string("material M {\n}\nmaterial M {\ncolor 0x00ff00\n}\n") +
                   "topo T {\n0 0 0\n100 0 0 0xff0000\n0 100 0 0x0000ff 0x00ff00\n100 100 0\nlight 1\n"
                   "M\n0 1 2 3\n0 0 0 1 255 0 2 0 255\n0 0 0 1 510 0 2 0 255\nM\n}\n"),
            0);
  auto* t = static_cast<Topology*>(session.topologies.items[0]);
  ASSERT_EQ(t->vertexCount, 4);
  EXPECT_FLOAT_EQ(t->vertices[0].color1.x, 1);  // white
  EXPECT_FLOAT_EQ(t->vertices[1].color1.y, 0);
  // This vertex gives only a first colour, red. The second is white and not a copy of it, since
  // its green part is 1.
  EXPECT_FLOAT_EQ(t->vertices[1].color2.y, 1);
  EXPECT_FLOAT_EQ(t->vertices[2].color2.y, 1);
  EXPECT_FLOAT_EQ(t->vertices[2].color2.x, 0);
  EXPECT_FLOAT_EQ(t->vertices[1].position.x, 1);
  // The quad 0 1 2 3 makes the triangles 0 1 2 and 0 2 3, and each textured line makes one more: 2
  // + 1 + 1 = 4.
  ASSERT_EQ(t->faceCount, 4);
  EXPECT_EQ(t->faces[1].vertexIndex[0], 0);
  EXPECT_EQ(t->faces[1].vertexIndex[1], 2);
  EXPECT_EQ(t->faces[1].vertexIndex[2], 3);
  EXPECT_EQ(t->faces[1].faceIndex, 1);
  // A textured line holds an index, u and v for each corner, in parts of 255: 255 gives 1 and 510
  // gives 2.
  EXPECT_FLOAT_EQ(t->faces[2].uv1[1].u, 1);
  // The line has a single set of coordinates, and the second set receives it as well.
  EXPECT_FLOAT_EQ(t->faces[2].uv2[2].v, 1);
  EXPECT_EQ(t->faces[2].uv1InRangeU, 1);
  EXPECT_FLOAT_EQ(t->faces[3].uv1[1].u, 2);
  // The range flags are kept for each axis: u reaches 2 and is out of range, while v stays within
  // 0 to 1 and keeps its flag.
  EXPECT_EQ(t->faces[3].uv1InRangeU, 0);
  EXPECT_EQ(t->faces[3].uv2InRangeU, 0);
  EXPECT_EQ(t->faces[3].uv2InRangeV, 1);
  // The newest material of the name.
  EXPECT_EQ(t->faces[0].material, session.materials.items[1]);
  // One reference for each face, with the quad counting twice; the last M line, having no faces,
  // adds none.
  EXPECT_EQ(t->faces[0].material->refCount, 4);
}

TEST_F(SceneReaderTest, IndicesPastTheVerticesAndNegativeOnes) {
  // The topology has one vertex, so index 1 lies past the end. Bad polygons are left out and do
  // not fail the load.
  ASSERT_EQ(String(std::string(kMat) + "topo T {\n0 0 0\nM\n0 0 1\n0 -1 0\n0 -2 0\n}\n"), 0);
  auto* t = static_cast<Topology*>(session.topologies.items[0]);
  ASSERT_EQ(t->faceCount, 1);
  // The polygon that is kept has one negative index, which counts as a reference to an ancestor's
  // vertex and marks the whole topology.
  EXPECT_EQ(t->faces[0].ancestorRefs, 1);
  EXPECT_EQ(t->usesAncestorVertices, 1);
  EXPECT_EQ(log.size(), 1u);  // the skipped polygons logged once
}

TEST_F(SceneReaderTest, MeshForms) {
  // There are two topologies named T, the second one empty, so a look-up that took the newest
  // would give Single no vertices.
  ASSERT_EQ(String(std::string(kMat) + kCube1 + "topo T {\n}\n" +
                   "mesh Single {\n0 0 0 0 0 0\ntopo T\n}\n"
                   "mesh Lod {\n0 0 0 0 0 0\ntopo T 10\ntopo T RANGE_INFINITY\n}\n"
                   "mesh Empty {\n0 0 0 0 0 0\n}\n"
                   "mesh Parent {\n0 0 0 0 0 0\nshell Kid {\n0 0 0 0 0 0\n}\n}\n"),
            0);
  auto* parent = Child<MeshNode>(0);
  // A mesh without a topo line still has a topology, an empty one that bears the mesh's own name,
  // so baseTopology can be followed here.
  EXPECT_EQ(parent->baseTopology->vertexCount, 0);
  EXPECT_EQ(Child(0, parent)->name, "Kid");
  auto* empty = Child<MeshNode>(1);
  EXPECT_EQ(empty->baseTopology->name, "Empty");
  auto* lod = Child<MeshNode>(2);
  EXPECT_EQ(lod->lodMode, 1);
  ASSERT_EQ(lod->lodDistances.size(), 2u);
  // The line read last stands first: RANGE_INFINITY gives FLT_MAX at 0, and the 10 of the first
  // line gives 0.01 at 1.
  EXPECT_EQ(lod->lodDistances[0], FLT_MAX);
  EXPECT_FLOAT_EQ(lod->lodDistances[1], 0.01f);
  auto* single = Child<MeshNode>(3);
  // Topologies are looked up oldest first, whereas materials give the newest of the name.
  EXPECT_EQ(single->baseTopology, session.topologies.items[0]);  // the oldest of the name
  // One place for each vertex of the topology.
  EXPECT_EQ(single->viewVertices.size(), 3u);
}

TEST_F(SceneReaderTest, MaterialLines) {
  ASSERT_EQ(String("material A {\ncolor 0x336699\nfacecolor1 ff0000\ntype TEXTURED\ntype FLAT\ntype GOURAUD\n"
                   "type FLAT\ntype TRANSPARENCY128\ntype WHATEVER\ntexture %X%a.bmp\ntexturebis b.bmp 0.25\n}\n"
                   "material B {\ntexture %X%a.bmp\ntype TRANSPARENCY\n}\n"),
            0);
  // Resource lists keep the order of reading, unlike the child lists, so A is 0 and B is 1.
  auto* a = static_cast<Material*>(session.materials.items[0]);
  auto* b = static_cast<Material*>(session.materials.items[1]);
  EXPECT_EQ(a->flatColor, 0x336699);
  EXPECT_FLOAT_EQ(a->flatColorRgb[2], 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(a->faceColor1Rgb[0], 1);
  // Type lines add up: a FLAT after GOURAUD does not take the Gouraud bit away, and the unknown
  // WHATEVER is passed over.
  EXPECT_EQ(a->typeBits, MAT_LIGHT | MAT_GOURAUD | MAT_TRANSP | MAT_TEXTURED | MAT_TEXTURED_BIS);
  EXPECT_EQ(a->transparency, 128);
  // The number fixed to the end of TRANSPARENCY counts in parts of 255: 128 leaves an alpha of
  // about 0.498.
  EXPECT_FLOAT_EQ(a->alpha, 1 - 128 / 255.0f);
  EXPECT_FLOAT_EQ(a->textureBisAlpha, 0.25f);
  // The first ramp entry comes from the blue part, 0x99 = 153, and is half of it: 153 * 128 / 256,
  // cut to 76.
  EXPECT_EQ(a->colorRamp[0], (0x99 * 128) >> 8);
  // Both materials name %X%a.bmp and share one texture, so only b.bmp adds a second.
  EXPECT_EQ(session.textures.count, 2);
  EXPECT_EQ(a->texture, b->texture);
  EXPECT_EQ(a->texture->name, "%X%a.bmp");
  // The fixture's paths are empty here, so the file is not found; that leaves the texture unloaded
  // and does not fail the load.
  EXPECT_EQ(a->texture->loaded, 0);
  // TRANSPARENCY without a number gives 0 and stays fully opaque.
  EXPECT_EQ(b->transparency, 0);
  EXPECT_FLOAT_EQ(b->alpha, 1);
  // Two materials and two textures; the shared one asks for a handle once.
  EXPECT_EQ(handles, 4);
}

// Textures are looked up without their prefix, decoded, given their effects
// and uploaded at the block's end; missing or broken files leave them unloaded.
TEST_F(SceneReaderTest, MaterialTexturesLoad) {
  std::string red = testing::TempDir() + "scene-red.png", bad = testing::TempDir() + "scene-bad.png";
  // Needs a convert program on the machine, and the test stops here without one. The sides differ,
  // so swapped width and height would show, and the three colour parts differ, so their order
  // would too.
  ASSERT_EQ(std::system(("convert -size 32x64 xc:\"rgb(10,20,30)\" PNG24:" + red).c_str()), 0);
  FILE* f = std::fopen(bad.c_str(), "wb");
  // A correct PNG signature with no valid chunks behind it, so the file is known as a PNG and
  // fails only while it is being decoded.
  std::fputs("\x89PNG\r\n\x1a\nbroken", f);
  std::fclose(f);
  // The keys have no %X% prefix, since the reader takes it off before asking; gone.png is left out
  // on purpose.
  paths = {{"red.png", red}, {"bad.png", bad}};
  ASSERT_EQ(String("material A {\ntexture %X%red.png\ntexturebis bad.png 0.5\n}\n"
                   "material B {\ntexture gone.png\n}\n"),
            0);
  EXPECT_EQ(asked, (std::vector<std::string>{"red.png", "bad.png", "gone.png"}));
  // Neither a broken nor a missing picture file makes a log line.
  EXPECT_TRUE(log.empty());
  auto* a = static_cast<Material*>(session.materials.items[0]);
  auto* b = static_cast<Material*>(session.materials.items[1]);
  ASSERT_EQ(a->texture->loaded, 1);
  EXPECT_EQ(a->texture->needsReload, 0);
  EXPECT_EQ(a->texture->width, 32);
  EXPECT_EQ(a->texture->height, 64);
  ASSERT_NE(a->texture->softPixels, nullptr);
  // The colour 10, 20, 30 comes out as 20, 30, 10: green, blue, red. The values are turned into
  // int so that they can be compared and printed as numbers.
  EXPECT_EQ(std::vector<int>(a->texture->softPixels.get(), a->texture->softPixels.get() + 3),
            (std::vector<int>{20, 30, 10}));
  // The broken file and the missing one must end alike, with no half-decoded pixels left behind.
  for (const Texture* t : {a->textureBis, b->texture}) {
    EXPECT_EQ(t->loaded, 0);
    EXPECT_EQ(t->decodedPixels, nullptr);
    EXPECT_EQ(t->softPixels, nullptr);
  }
  std::remove(red.c_str());
  std::remove(bad.c_str());
}

TEST(SceneTexture, PrefixEnds) {
  // The result is the number of characters to skip, both percent signs included.
  EXPECT_EQ(TextureNameSkipPrefix("%X%a.bmp"), 3u);
  EXPECT_EQ(TextureNameSkipPrefix("a.bmp"), 0u);
  // Without a second percent sign the whole name is taken as prefix, all 7 characters, and nothing
  // is left of it.
  EXPECT_EQ(TextureNameSkipPrefix("%Xa.bmp"), 7u);
}

TEST_F(SceneReaderTest, CameraAndLights) {
  // A camera's closing line may carry more tokens.
  ASSERT_EQ(String("camera Z {\n0 0 0 0 0 0\n0 0 0 10\n1 2 3\n} x\n"
                   "camera C {\n0 0 0 0 0 0\n512 512 320 240\n10 2000 5000\n}\n"
                   "light L {\n0 0 0 0 0 0\nSPOT 64 32 1000\n}\n"
                   "colorlight O {\n0 0 0 0 0 0\nomni ff0000 00ff00 0000ff\n}\n"
                   "colorlight P {\n0 0 0 0 0 0\nspot ffffff ffffff ffffff 45 50 10\n}\n"
                   "camera Big {\n0 0 0 0 0 0\n1 1 2000000000 1\n1 2 3\n}\n"),
            0);
  auto* big = Child<CameraNode>(0);
  // The width is twice the third number. Twice 2000000000 does not fit in an int32_t and stops at
  // the limit.
  EXPECT_EQ(big->viewportWidth, INT32_MAX);
  auto* p = Child<LightNode>(1);
  // After the three colours come the cutoff in degrees and two attenuations in hundredths: 50
  // gives 0.5 and 10 gives 0.1.
  EXPECT_EQ(p->spotCutoff, 45);
  EXPECT_FLOAT_EQ(p->constantAttenuation, 0.5f);
  EXPECT_FLOAT_EQ(p->quadraticAttenuation, 0.1f);
  EXPECT_EQ(p->plainLight, 0);
  auto* o = Child<LightNode>(2);
  EXPECT_EQ(o->kind, kLightOmni);
  EXPECT_EQ(o->intensity1, 21);
  EXPECT_EQ(o->intensity2, 21);
  EXPECT_FLOAT_EQ(o->specular[2], 1);
  // An omni light has no cone, which is stored as 180.
  EXPECT_EQ(o->spotCutoff, 180);
  auto* l = Child<LightNode>(3);
  EXPECT_EQ(l->kind, kLightSpot);
  // A plain light's intensities count in parts of 64: 64 gives 1 and 32 gives 0.5.
  EXPECT_FLOAT_EQ(l->ambient[0], 1);
  EXPECT_FLOAT_EQ(l->diffuse[1], 0.5f);
  // The range is kept twice: divided by 100 here, and as written in rangeValue.
  EXPECT_FLOAT_EQ(l->range, 10);
  EXPECT_EQ(l->intensity1, 64);
  EXPECT_EQ(l->rangeValue, 1000);
  EXPECT_EQ(l->plainLight, 1);
  auto* c = Child<CameraNode>(4);
  // The third and fourth numbers are half sizes: 320 and 240 give 640 by 480.
  EXPECT_EQ(c->viewportWidth, 640);
  EXPECT_EQ(c->viewportHeight, 480);
  // The angle whose tangent is half the height over the focal number: 240 / 512 gives about 25.11
  // degrees.
  EXPECT_NEAR(c->halfAngle, 25.11, 0.01);
  EXPECT_FLOAT_EQ(c->zNear, 0.1f);
  EXPECT_FLOAT_EQ(c->fogStart, 20);
  EXPECT_FLOAT_EQ(c->zFar, 50);
  // With a focal number of 0 the same tangent has no finite value, and the half angle becomes 90.
  EXPECT_FLOAT_EQ(Child<CameraNode>(5)->halfAngle, 90);
}

TEST_F(SceneReaderTest, CollisionBlockReports) {
  // Opens a collision block inside a shell and reads its header, so each case starts where the
  // first shape is expected and names P in its report.
  const std::string head = "shell P {\n0 0 0 0 0 0\ncoll C {\n0 0 0 0 0 0\n";
  // A bracket opens the sub-shapes of the shape before it, and a bar goes on to the second one. An
  // input may end after any of these marks, and what was last opened decides the report.
  const std::vector<ReportCase> cases = {
      {"coll C {\n", "unexpected end of file - M3DloadColl in BaseNode : \n", " unexpected end of file - M3DloadColl"},
      {"coll C {\n0 0 0\n", "unexpected end of file - M3DloadColl in BaseNode : \n",
       " position expected - M3DloadColl"},
      {head, "unexpected end of file - M3DloadColl in BaseNode : P\n", " unexpected end of file - M3DloadColl"},
      {head + "}\n}\n", "unexpected end of file - M3DloadColNode \n", " empty collision node - M3DloadColNode"},
      {head + "Sph\n", "unexpected end of file - M3DloadColSph \n", " unexpected end of file - M3DloadColSph"},
      {head + "Obb\n", "unexpected end of file - M3DloadColObb \n", " unexpected end of file - M3DloadColObb"},
      {head + "Tri\n", "unexpected end of file - M3DloadColTri \n", " unexpected end of file - M3DloadColTri"},
      {head + "Sph\n|\n", "unexpected end of file - M3DloadColl in BaseNode : P\n",
       " unexpected end of file - M3DloadCollRec"},
      {head + "Sph\n(\n", "unexpected end of file - M3DloadCollRec\n", " unexpected end of file - M3DloadCollRec"},
      {head + "Sph\n(\nSph\n)\n", "unexpected end of file - M3DloadCollRec\n",
       " unexpected end of file - M3DloadCollRec"},
      {head + "Sph\n(\nSph\n}\n}\n", ") expected - M3DloadCollRec\n", " ) expected "},
      {head + "Sph\n(\n}\n", "unexpected end of file - M3DloadColNode \n", " empty collision node - M3DloadColNode"},
      {head + "Sph\n0 0 0 1\n1 2\n}\n", "} expected - M3DloadColl in BaseNode : P\n", " } expected - M3DloadColl"},
      // Mended: sub-shapes nest no deeper than blocks.
      {head + "Sph\n" +
           [] {
             std::string deep;
             // None of these brackets is closed, so the limit on depth must act before the end of
             // the input is reached; otherwise another report would come out.
             for (int i = 0; i < 300; i++) deep += "(\nSph\n";
             return deep;
           }(),
       "shapes nested too deep - M3DloadCollRec\n", " shapes nested too deep"},
  };
  ExpectReports(cases);
}

TEST_F(SceneReaderTest, CollisionShapes) {
  // The sphere has two data lines and a bracketed pair of sub-shapes, a box and a sphere. The bar
  // after the bracket belongs to the node again and gives its second shape, and the shell is an
  // ordinary child.
  ASSERT_EQ(String("coll C {\n100 0 -200 0 0 0 50 7 8\n"
                   "Sph\n0 0 0 10\n100 200 300 400\n"
                   "(\nObb\n100 0 0 100 0 0 0 200 0 0 0 300\n|\nSph\n0 0 0 50\n)\n"
                   "|\nTri\n0 0 0 1 1 1 2 2 2 3 3 3\n"
                   "shell S {\n0 0 0 0 0 0\n}\n}\n"),
            0);
  auto* c = Child<CollisionNode>(0);
  ASSERT_EQ(c->type, kTypeCollision);
  EXPECT_EQ(c->name, "C");
  // The node itself has no volume; its shapes hang below it as firstShape and secondShape.
  EXPECT_EQ(c->kind, kVolumeNone);
  EXPECT_FLOAT_EQ(c->transform.position[2], 2);
  EXPECT_FLOAT_EQ(c->transform.scale, 0.5f);
  EXPECT_FLOAT_EQ(c->nearRange, 0);  // the header's ranges are not read
  EXPECT_EQ(handles, 2);             // the node and the shell only
  // Shapes are not children, so only the shell is counted.
  EXPECT_EQ(ChildCount(c), 1);
  CollisionNode* sph = c->firstShape;
  ASSERT_NE(sph, nullptr);
  EXPECT_EQ(sph->kind, kVolumeSphere);  // the last data line counts
  EXPECT_FLOAT_EQ(sph->centre[0], 1);
  EXPECT_FLOAT_EQ(sph->centre[2], -3);
  EXPECT_FLOAT_EQ(sph->radius, 4);
  ASSERT_NE(sph->firstShape, nullptr);
  EXPECT_EQ(sph->firstShape->kind, kVolumeBox);
  // The box line holds the centre and then three axes of three numbers each. Lengths are divided
  // by 100 and Z changes sign in the axes too, so the last 300 gives -3.
  EXPECT_FLOAT_EQ(sph->firstShape->halfAxes[1][1], 2);
  EXPECT_FLOAT_EQ(sph->firstShape->halfAxes[2][2], -3);
  ASSERT_NE(sph->secondShape, nullptr);
  EXPECT_FLOAT_EQ(sph->secondShape->radius, 0.5f);
  ASSERT_NE(c->secondShape, nullptr);
  EXPECT_EQ(c->secondShape->kind, kVolumeNone);  // a triangle shape keeps nothing
  EXPECT_EQ(c->secondShape->firstShape, nullptr);
  // A line of several tokens where the first shape stands: an empty shape,
  // and the line starts the child blocks.
  SessionReset(&session);
  ASSERT_EQ(String("coll D {\n0 0 0 0 0 0\nshell S {\n0 0 0 0 0 0\n}\n}\n"), 0);
  auto* d = Child<CollisionNode>(0);
  ASSERT_NE(d->firstShape, nullptr);
  EXPECT_EQ(d->firstShape->kind, kVolumeNone);
  // Without a bar there is no second shape.
  EXPECT_EQ(d->secondShape, nullptr);
  EXPECT_EQ(ChildCount(d), 1);
}

TEST_F(SceneReaderTest, Includes) {
  files["a.m3d"] = "shell A {\n0 0 0 0 0 0\n}\n";
  // Includes itself without end, so only a limit on depth can stop the load.
  files["self.m3d"] = "include self.m3d\n";
  files["bad.m3d"] = "junk\n";
  // An include adds its blocks to the node it stands in: one A goes under P, the other under the
  // root.
  ASSERT_EQ(String("shell P {\n0 0 0 0 0 0\ninclude a.m3d\n}\ninclude a.m3d\n"), 0);
  EXPECT_EQ(Child(0)->name, "A");
  EXPECT_EQ(Child(0, Child(1))->name, "A");
  EXPECT_EQ(File("include self.m3d\n"), 1);
  EXPECT_EQ(SceneLoadResult(), " includes nested too deep");
  // The failure inside the include must stop the outer text too, so Z is never made. The session
  // is not reset, so the nodes of the first load are still there.
  EXPECT_EQ(File("include bad.m3d\nshell Z {\n0 0 0 0 0 0\n}\n"), 1);
  EXPECT_EQ(Child(0)->name, "A");  // nothing after the failure
}

TEST_F(SceneReaderTest, DeepBlocksAreRefused) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "shell S {\n0 0 0 0 0 0\n";
  // The braces are balanced, so nothing but the depth can make this text fail.
  for (int i = 0; i < 300; i++) text += "}\n";
  EXPECT_EQ(File(text), 1);
  EXPECT_EQ(SceneLoadResult(), " blocks nested too deep");
}

TEST_F(SceneReaderTest, AnimBlocks) {
  // A header line is skipped; only the first length counts; key lines of
  // the wrong count and unknown lines are ignored.
  ASSERT_EQ(String("anim A {\n100 200 300 0 0 0\nlength 100\nposition 0 0 0 0 50 100 200 300\n"
                   "position 7 1 1 1 9\nrotation 20 0.1 0.2 0.3 0.9\nrotation 1 2\nlength 500\nother line\n"
                   "position -10 5 5 5\nshell S {\n0 0 0 0 0 0\n}\n}\n"),
            0)
      << SceneLoadResult();
  auto* a = Child<AnimNode>(0);
  ASSERT_EQ(a->type, kTypeAnim);
  EXPECT_EQ(a->name, "A");
  EXPECT_EQ(a->length, 100);
  // The skipped header line would have given 1 here.
  EXPECT_EQ(a->transform.position[0], 0);
  // The first position line holds two keys of four numbers each and the last line one more. The
  // line with five numbers is dropped whole and does not give a key at time 7.
  ASSERT_EQ(a->positionKeys.size(), 3u);
  // Keys are sorted by time: -10 was read last and stands first.
  EXPECT_EQ(a->positionKeys[0].time, -10);
  EXPECT_EQ(a->positionKeys[2].time, 50);
  EXPECT_FLOAT_EQ(a->positionKeys[2].position.x, 1);
  EXPECT_FLOAT_EQ(a->positionKeys[2].position.y, 2);
  // Key positions are converted like header positions: divided by 100, with Z changing sign.
  EXPECT_FLOAT_EQ(a->positionKeys[2].position.z, -3);
  ASSERT_EQ(a->rotationKeys.size(), 1u);
  const KQuat& q = a->rotationKeys[0].rotation;
  // Turning Z round changes the sign of x and y in a rotation and leaves z and w. The parts are
  // stored without being scaled to unit length: their squares add up to 0.95 here.
  EXPECT_FLOAT_EQ(q.x, -0.1f);
  EXPECT_FLOAT_EQ(q.y, -0.2f);
  EXPECT_FLOAT_EQ(q.z, 0.3f);
  EXPECT_FLOAT_EQ(q.w, 0.9f);
  EXPECT_EQ(Child(0, a)->name, "S");
  EXPECT_EQ(handles, 2);
  // Nested in a node block, without a header line or keys; a negative
  // length leaves 0.
  SessionReset(&session);
  ASSERT_EQ(String("shell P {\n0 0 0 0 0 0\nanim B {\nlength -5\n}\nanim C {\nlength 12\n}\n}\nshell Q {\n0 0 0 0 0 "
                   "0\n}\n"),
            0)
      << SceneLoadResult();
  // Q was read after P and stands in front of it.
  auto* p = Child(1);
  ASSERT_EQ(p->name, "P");
  EXPECT_EQ(ChildCount(p), 2);
  // The same order holds inside P: C comes first, and B with its negative length second.
  EXPECT_EQ(Child<AnimNode>(0, p)->length, 12);
  EXPECT_EQ(Child<AnimNode>(1, p)->length, 0);
  EXPECT_TRUE(Child<AnimNode>(1, p)->positionKeys.empty());
  EXPECT_EQ(Child(0)->name, "Q");
}

}  // namespace
