// The scene writer and M3save: node blocks and their numbers, shared and
// inline geometry, the modes, the pieces joined into one string, and texts
// that read back into the same tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/camera.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/particles.h"
#include "kivgl/geometry_fixture.h"
#include "scenefile/scene_writer.h"

namespace {

// Scene texts are checked here along two paths: SceneSaveTree called directly with a sink that
// gathers the pieces, and the native M3save run on a session. The tests load a text or build nodes
// by hand, save them, and compare the result with a literal, with the other path, or with what a
// further session saves after loading it. Two rules run through the expected texts: siblings are
// written in the reverse of the order they were loaded or linked, and geometry and particle
// resources stand before the nodes that name them.
int Append(const char* piece, void* user) {
  static_cast<std::string*>(user)->append(piece);
  return 0;
}

// The same words, numbers within a millionth of their size: the "%f" reals
// of a text read back carry the single floats' rounding.
bool SameText(const std::string& a, const std::string& b) {
  // Extraction with >> splits on whitespace, so line breaks, tabs and doubled spaces do not count
  // as differences.
  std::istringstream x(a), y(b);
  std::string p, q;
  while (x >> p) {
    if (!(y >> q)) return false;
    // Equal words pass before any parsing, which is how keywords, names and braces are matched.
    if (p == q) continue;
    char *pe, *qe;
    double u = std::strtod(p.c_str(), &pe), v = std::strtod(q.c_str(), &qe);
    // strtod stops at the first character it cannot read, so two different words that are not
    // plain numbers fail here. The margin is absolute up to 1 and relative above it: 0.5 may
    // differ by 0.000001, 300 by 0.0003.
    if (*pe != '\0' || *qe != '\0' || std::fabs(u - v) > 1e-6 * std::max(1.0, std::fabs(u))) return false;
  }
  // The loop ends with the words of the first text; one more word in the second makes them
  // unequal.
  return !(y >> q);
}

// Ignores the text and counts the calls, so a test can tell how many pieces a save is made of.
int Count(const char*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

class SceneWriterTest : public GeometryTest {
 protected:
  // The sink holds the address of the local text, so it must not be used after this method
  // returns. The check on 0 covers the save itself; Append returns 0 for each piece.
  std::string Write(TreeNode* node, int32_t mode, bool resources = true) {
    std::string text;
    SceneWriteSink sink;
    sink.callback = Append;
    sink.user = &text;
    EXPECT_EQ(SceneSaveTree(Session(), sink, node, resources, mode), 0);
    return text;
  }
  // M3save of the session's newest node of the name.
  std::string Save(const char* name, Arg mode) {
    // The handle goes on the stack because Arg::Held names a slot, not a value. Each Save leaves
    // one more slot in use.
    int32_t h = Keep(CallNative(m, N("M3getObj"), {S3d(), name}));
    Value v = CallNative(m, N("M3save"), {S3d(), Arg::Held(h), mode});
    // A failed save gives the word nil, which keeps it apart from a successful save of nothing, an
    // empty string.
    return v == kNil ? "nil" : std::string(StringData(m, RefBlock(v)));
  }
};

TEST_P(SceneWriterTest, NodeBlocks) {
  ASSERT_EQ(Call("M3loadString", {S3d(),
                                  "shell S {\n150 200 300 16384 8192 0 100\n"
                                  "camera C {\n0 0 0 0 0 0\n512 400 320 240\n10 2000 5000\n}\n"
                                  "light L {\n0 0 0 0 0 0\nomni 40 50 300\n}\n"
                                  "colorlight K {\n0 0 0 0 0 0\nspot ff0000 00ff00 0000ff 30 150 2\n}\n}\n",
                                  kNilArg}),
            "0");
  auto* shell = static_cast<SceneNode*>(Session()->root->firstChild);
  // 90 and 45 degrees come back whole: the nearest integers, where
  // truncating the products would give 16383 and 8191.
  EXPECT_FLOAT_EQ(shell->transform.angles[1], 90.0f);
  // The camera is first in the text but third in the child list, because loading puts the newer
  // child in front.
  auto* camera = static_cast<CameraNode*>(shell->firstChild->next->next);
  // The viewport numbers are written as halves in whole numbers: 641 / 2 is written as 320, just
  // as the loaded 320 was.
  camera->viewportWidth = 641;
  // The children were loaded with six numbers; the seventh, 100, is the scale they got by default.
  // Colours lose their leading zeros, so 00ff00 comes back as ff00.
  EXPECT_EQ(Write(shell, 0),
            "shell S {\n 150 200 300  16384 8192 0 100\n"
            "colorlight K {\n 0 0 0  0 0 0 100\nspot ff0000 ff00 ff 30 150 2\n}\n"
            "light L {\n 0 0 0  0 0 0 100\nomni 40 50 300\n}\n"
            "camera C {\n 0 0 0  0 0 0 100\n 512 400 320 240\n10 2000 5000\n}\n}\n");
  // Mode -1 and nil: the children without the node's block.
  EXPECT_EQ(Save("S", I(-1)), Write(shell, -1));
  EXPECT_EQ(Save("S", kNilArg), Write(shell, -1));
  // Searching backwards from position 0 can match only at the start, so this asserts that the text
  // begins with the first child.
  EXPECT_EQ(Write(shell, -1).rfind("colorlight K {\n", 0), 0u);
  // A camera without children leaves nothing to write under mode -1: the result is an empty
  // string, not nil.
  EXPECT_EQ(Save("C", I(-1)), "");
  // A material handle in the node's place, or nil in the session's, is refused with nil.
  EXPECT_EQ(Call("M3save", {S3d(), Mat(0), I(0)}), "nil");
  EXPECT_EQ(Call("M3save", {kNilArg, Mat(0), I(0)}), "nil");
}

TEST_P(SceneWriterTest, SharedAndInlineGeometry) {
  // Meshes A and B name the topology T, while C carries its own vertices and faces, so one save
  // has to show both forms.
  ASSERT_EQ(Call("M3loadString", {S3d(),
                                  "topo T {\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n}\n"
                                  "shell S {\n0 0 0 0 0 0\n"
                                  "mesh A {\n0 0 0 0 0 0\ntopo T\n}\n"
                                  "mesh B {\n0 0 0 0 0 0\ntopo T\n}\n"
                                  "mesh C {\n0 0 0 0 0 0\n0 0 0 ff0000 ff\n50 0 0\n0 50 0\nN\n0 1 2\n}\n}\n",
                                  kNilArg}),
            "0");
  // T is written once, ahead of the shell, though two meshes use it. Vertices loaded without
  // colours come back as ffffff ffffff; the first vertex of C keeps its own pair.
  EXPECT_EQ(Save("S", I(0)),
            "topo T {\n 0.000000 0.000000 0.000000 ffffff ffffff\n 100.000000 0.000000 0.000000 ffffff ffffff\n"
            " 0.000000 100.000000 0.000000 ffffff ffffff\nM\n  0  1  2\n}\n"
            "shell S {\n 0 0 0  0 0 0 100\n"
            "mesh C {\n 0 0 0  0 0 0 100\n 0.000000 0.000000 0.000000 ff0000 ff\n"
            " 50.000000 0.000000 0.000000 ffffff ffffff\n 0.000000 50.000000 0.000000 ffffff ffffff\nN\n  0  1  2\n}\n"
            "mesh B {\n 0 0 0  0 0 0 100\ntopo T\n}\n"
            "mesh A {\n 0 0 0  0 0 0 100\ntopo T\n}\n}\n");
  // A level-of-detail mesh names its topologies, each written once.
  ASSERT_EQ(Call("M3loadString", {S3d(), "mesh L {\n0 0 0 0 0 0\ntopo T RANGE_INFINITY\ntopo T 250\n}\n", kNilArg}),
            "0");
  // The topology blocks stand before the mesh, so the text is cut at the mesh to compare its block
  // alone.
  EXPECT_EQ(Save("L", I(0)).substr(Save("L", I(0)).find("mesh L")),
            "mesh L {\n 0 0 0  0 0 0 100\ntopo T RANGE_INFINITY\ntopo T 250\n}\n");
}

// Textured materials write their coordinates; a second save of what the
// first one loaded gives the same text.
TEST_P(SceneWriterTest, ReadsBackIntoTheSameTree) {
  const char* scene =
      "topo T {\n0 0 0\n100 0 0\n0 100 0\n100 100 0\nM\n0 1 2 3\n}\n"
      "shell Top {\n10 20 30 100 200 300 150\n"
      "mesh A {\n-150 0 70 0 0 0\ntopo T\n"
      "mesh Child {\n1 2 3 0 0 0\n0 0 0 123456 654321\n10 0 0\n0 10 0\nM\n0 1 2\n}\n}\n"
      "mesh B {\n0 0 0 0 0 0\ntopo T\n}\n"
      "mesh D {\n0 0 0 0 0 0\ntopo T 1000\ntopo T 333\n}\n"
      "camera Eye {\n0 0 -500 0 0 0\n512 512 320 240\n10 2000 5000\n}\n"
      "light Sun {\n0 100 0 0 0 0\npara 40 50\n}\n}\n";
  ASSERT_EQ(Call("M3loadString", {S3d(), "material M {\ncolor ff8000\n}\n", kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString", {S3d(), scene, kNilArg}), "0");
  std::string first = Save("Top", I(0));
  int32_t other = Keep(CallNative(m, N("M3create"), {I(7), I(0), I(0), I(0), I(0), I(0)}));
  // The saved text names material M in its faces but has no block for it, so a session must know M
  // before it loads that text.
  ASSERT_EQ(Call("M3loadString", {Arg::Held(other), "material M {\ncolor ff8000\n}\n", kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString", {Arg::Held(other), first, kNilArg}), "0");
  int32_t top = Keep(CallNative(m, N("M3getObj"), {Arg::Held(other), "Top"}));
  Value saved = CallNative(m, N("M3save"), {Arg::Held(other), Arg::Held(top), I(0)});
  ASSERT_NE(saved, kNil);
  std::string again = StringData(m, RefBlock(saved));
  // Children come back in reverse order: the second text, loaded again,
  // gives the first.
  int32_t third = Keep(CallNative(m, N("M3create"), {I(7), I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(third), "material M {\ncolor ff8000\n}\n", kNilArg}), "0");
  ASSERT_EQ(Call("M3loadString", {Arg::Held(third), again, kNilArg}), "0");
  int32_t top3 = Keep(CallNative(m, N("M3getObj"), {Arg::Held(third), "Top"}));
  Value last = CallNative(m, N("M3save"), {Arg::Held(third), Arg::Held(top3), I(0)});
  // One load turns the children round, two restore them: first lists Sun, Eye, D, B, A; again
  // lists A, B, D, Eye, Sun; the last save matches first.
  EXPECT_EQ(std::string(StringData(m, RefBlock(last))), first);
  // Equal texts would also result if a value were lost in the first save, so the loaded numbers
  // are looked for in it as well.
  EXPECT_NE(first.find(" 10 20 30  100 200 300 150\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" -150 0 70  0 0 0 100\n"), std::string::npos);
  EXPECT_NE(first.find(" 1 2 3  0 0 0 100\n"), std::string::npos);
  EXPECT_NE(first.find(" 0.000000 0.000000 0.000000 123456 654321\n"), std::string::npos);
  EXPECT_NE(first.find("topo T 1000\ntopo T 333\n"), std::string::npos);
}

TEST_P(SceneWriterTest, ManyPiecesJoinInOrder) {
  int32_t t = NewTopo();
  for (int i = 0; i < 400; i++)
    ASSERT_EQ(Call("M3topoAddVertex", {S3d(), Arg::Held(t), Vec(i, 0, 0)}), std::to_string(i));
  ASSERT_EQ(Call("M3createMesh", {S3d(), Arg::Held(t)}).substr(0, 1), "(");
  ASSERT_EQ(Call("M3createMesh", {S3d(), Arg::Held(t)}).substr(0, 1), "(");
  int32_t shell = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  // Moves whatever follows the shell in its sibling list under it, one node per turn, until it has
  // no next sibling; the meshes made above thereby become part of the saved tree.
  auto* top = static_cast<TreeNode*>(Object(shell));
  while (top->next != nullptr) NodeLink(top->next, top);
  int pieces = 0;
  SceneWriteSink counter;
  counter.callback = Count;
  counter.user = &pieces;
  SceneSaveTree(Session(), counter, top, true, 0);
  // Makes sure the comparison below joins a long run of pieces and not a handful.
  EXPECT_GT(pieces, 800);
  Value v = CallNative(m, N("M3save"), {S3d(), Arg::Held(shell), I(0)});
  ASSERT_NE(v, kNil);
  // Write appends the pieces in the order of the calls and so serves as the reference for the
  // string M3save builds.
  EXPECT_EQ(std::string(StringData(m, RefBlock(v))), Write(top, 0));
}

// Sprites and sound nodes have no block: their children stand in their place.
TEST_P(SceneWriterTest, NodesWithoutBlocksAndShapes) {
  int32_t shell = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  auto* top = static_cast<TreeNode*>(Object(shell));
  auto* sprite = new SpriteNode(Session());
  NodeLink(sprite, top);
  auto* inner = new ShellNode(Session());
  EngineObjectSetName(inner, "In");
  NodeLink(inner, sprite);
  auto* coll = new CollisionNode(Session(), kVolumeNone);
  NodeLink(coll, top);
  // A shape with two shapes below it is written first, then its pair in parentheses with a bar
  // between them. The radius 0.5 comes out as 50, a hundredfold, and the third coordinate is
  // negated, which turns 0 into -0.000000.
  coll->firstShape = new CollisionNode(Session(), kVolumeSphere);
  coll->firstShape->radius = 0.5f;
  coll->firstShape->firstShape = new CollisionNode(Session(), kVolumeBox);
  coll->firstShape->secondShape = new CollisionNode(Session(), kVolumeSphere);
  // The collision node was linked after the sprite and so comes first; the shell In then appears
  // where its parent sprite would be.
  EXPECT_EQ(Write(top, 0),
            "shell _ {\n 0 0 0  0 0 0 100\n"
            "coll _ {\n 0 0 0  0 0 0 100\nSph\n 0.000000 0.000000 -0.000000 50.000000\n(\nObb\n"
            " 0.000000 0.000000 -0.000000 0.000000 0.000000 -0.000000 0.000000 0.000000 -0.000000 0.000000 0.000000 "
            "-0.000000\n|\nSph\n 0.000000 0.000000 -0.000000 0.000000\n)\n}\n"
            "shell In {\n 0 0 0  0 0 0 100\n}\n}\n");
}

TEST_P(SceneWriterTest, MaterialBlock) {
  auto* mat = static_cast<Material*>(Session()->materials.items[0]);
  // With -1 the face colour gets no line, while the second one is written as ff00.
  mat->faceColor1 = -1;
  mat->faceColor2 = 0x00FF00;
  // The type lines follow the writer's order, not the order of the bits here, and the transparency
  // value 3 becomes part of its word.
  mat->typeBits = MAT_GOURAUD | MAT_TRANSP | MAT_ENV;
  mat->transparency = 3;
  std::string text;
  SceneWriteSink sink;
  sink.callback = Append;
  sink.user = &text;
  SceneSaveMaterial(Session(), sink, mat);
  EXPECT_EQ(
      text,
      "material M {\ncolor ffffff\nfacecolor2 ff00\ntype NOLIGHT\ntype GOURAUD\ntype ENV\ntype TRANSPARENCY3\n}\n");
}

// Templates and effects of the session come first, an emitter's shapes
// before them; an effect of an unnamed kind gets no type line.
TEST_P(SceneWriterTest, ParticleBlocks) {
  int32_t shape = NewTopo({{0, 0, 0}});
  EngineObjectSetName(Topo(shape), "Dot");
  Session3d* s = Session();
  // Lengths, times and rates are written a hundredfold: life 2 gives 200, rate 0.5 gives 50,
  // polarity 0.25 gives 25.
  auto* t = new ParticleTemplate(s, Topo(shape), PCL_BILLBOARD | PCL_JITTER, 2, 0.5f, 0, 1, 0, 0.25f);
  PtrListAppend(&s->particleTemplates, t);
  // The key holds time 100 and size 3 and is written size first, as 300 then 100. The tsize line
  // before it comes from a key the template already had.
  t->sizeKeys.push_back({100, 3});
  // A single colour key is written as a color line without a time; its 0.5 becomes 80 in
  // hexadecimal.
  t->colorKeys.resize(1);
  t->colorKeys[0].color = KVector4(1, 0, 0.5f, 1);
  // An effect's vectors change the sign of the third coordinate, so 1 is written as -100. The
  // emitter's vectors below keep theirs.
  auto* plan = new ParticleEffect(s, EFFECT_PLANCOLL, KVector3(0, 0, 1), KVector3(), KVector3());
  EngineObjectSetName(plan, "Wall");
  PtrListAppend(&s->particleEffects, plan);
  auto* e = new EmitterNode(s, PCL_INFINIT | PCL_ADDITIVE, 1.5f, VOLUME_CONE, KVector3(0, 0, 1), KVector3(1, 2, 3));
  NodeLink(e, s->root);
  EmitterAddTemplate(e, t);
  EmitterAddEffect(e, plan);
  EXPECT_EQ(Write(e, 0),
            "topo Dot {\n 0.000000 0.000000 0.000000 ffffff ffffff\n}\n"
            "particle _ {\n\tmask billboard\n\tmask jitter\n\tlife 200.000000\n\trate 50.000000\n"
            "\tweight 0.000000\n\tsize 100.000000\n\tspin 0.000000\n\tpolarity 25.000000\n\ttopo Dot\n"
            "\ttsize 100.000000 0.000000\n\ttsize 300.000000 100.000000\n\tcolor ff0080ff\n}\n"
            "effect Wall {\n\tvectorA 0.000000 0.000000 -100.000000\n\tvectorB 0.000000 0.000000 -0.000000\n"
            "\tvectorC 0.000000 0.000000 -0.000000\n}\n"
            "emitter _ {\n 0 0 0  0 0 0 100\n\tmask infinit additive\n\tlife 150.000000\n\tvolume cone\n"
            "\tvectorA 0.000000 0.000000 100.000000\n\tvectorB 100.000000 200.000000 300.000000\n"
            "\tparticle _\n\teffect Wall\n}\n");
}

// A saved emitter with its template, shape and effect reads back into the
// same text, up to the rounding of its reals.
TEST_P(SceneWriterTest, ParticlesReadBack) {
  const char* scene =
      "topo Dot {\n0 0 0\n100 0 0\n0 100 0\n}\n"
      "particle P {\n\tmask billboard\n\tlife 300\n\trate 20\n\tweight 5\n\tsize 100\n\tspin 10\n"
      "\tpolarity 1\n\ttopo Dot\n\ttsize 100 0\n\ttsize 250 100\n\ttcolor ff0000ff 0\n\ttcolor 00ff0080 100\n}\n"
      "effect E {\n\ttype helicoid\n\tvectorA 1 2 3\n\tvectorB 4 5 6\n\tvectorC 7 8 9\n}\n"
      "shell Top {\n0 0 0 0 0 0\n"
      "emitter Em {\n10 20 30 0 0 0\n\tmask infinit additive\n\tlife 500\n\tvolume line\n"
      "\tvectorA 0 0 100\n\tvectorB 10 10 10\n\tparticle P\n\teffect E\n}\n}\n";
  ASSERT_EQ(Call("M3loadString", {S3d(), scene, kNilArg}), "0");
  std::string first = Save("Top", I(0));
  EXPECT_NE(first.find("\tmask infinit additive\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\ttcolor ff0080 100.000000\n"), std::string::npos);
  // This session needs nothing loaded beforehand: the text brings its own shape, template and
  // effect, and Dot has no faces that would name a material.
  int32_t other = Keep(CallNative(m, N("M3create"), {I(7), I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(other), first, kNilArg}), "0");
  int32_t top = Keep(CallNative(m, N("M3getObj"), {Arg::Held(other), "Top"}));
  Value again = CallNative(m, N("M3save"), {Arg::Held(other), Arg::Held(top), I(0)});
  ASSERT_NE(again, kNil);
  std::string second = StringData(m, RefBlock(again));
  // One reload is enough here, since Top has a single child and reversing the order changes
  // nothing.
  EXPECT_TRUE(SameText(second, first)) << second << first;
}

// An animation nested in a node block: its length and keys, seven to a
// line, read back into the same text.
TEST_P(SceneWriterTest, AnimationsReadBack) {
  std::string positions = "position";
  // Eight keys at times 0 to 70, one more than a line holds, so the key at 70 must start a second
  // position line.
  for (int k = 0; k < 8; k++) positions += " " + std::to_string(10 * k) + " " + std::to_string(k) + " 5 -7";
  // The four rotation numbers after the time have unit length: 0.01 + 0.04 + 0.09 + 0.86 = 1.
  const std::string scene = "shell Top {\n0 0 0 0 0 0\nanim A {\nlength 70\n" + positions +
                            "\nrotation 0 0.1 0.2 0.3 0.927362\n"
                            "shell In {\n0 0 0 0 0 0\n}\n}\n}\n";
  ASSERT_EQ(Call("M3loadString", {S3d(), scene, kNilArg}), "0");
  std::string first = Save("Top", I(0));
  EXPECT_NE(first.find("anim A {\nlength 70\n\n position 0 0.000000 5.000000 -7.000000 10 1.000000"), std::string::npos)
      << first;
  EXPECT_NE(first.find("\n position 70 7.000000 5.000000 -7.000000\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\n rotation 0 0.100000 0.200000 0.300000 0.927362\n"), std::string::npos) << first;
  int32_t other = Keep(CallNative(m, N("M3create"), {I(7), I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(Call("M3loadString", {Arg::Held(other), first, kNilArg}), "0");
  int32_t top = Keep(CallNative(m, N("M3getObj"), {Arg::Held(other), "Top"}));
  Value again = CallNative(m, N("M3save"), {Arg::Held(other), Arg::Held(top), I(0)});
  ASSERT_NE(again, kNil);
  EXPECT_TRUE(SameText(StringData(m, RefBlock(again)), first)) << first;
}

INSTANTIATE_NATIVE_TEST(SceneWriterTest);

}  // namespace
