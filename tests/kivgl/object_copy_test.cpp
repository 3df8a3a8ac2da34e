// M3copyObj: each kind's copy under the scene root with the source's name,
// transform and settings; what it owns anew (geometry, shape trees) and what
// it shares (materials, level-of-detail topologies, particle resources).
#include <gtest/gtest.h>

#include "engine/animation.h"
#include "engine/camera.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/node_kinds.h"
#include "engine/particles.h"
#include "kivgl/node_fixture.h"

namespace {

// Copies one object of each kind with M3copyObj, then changes or deletes the source to find out
// what the two still share. This text is loaded before each test and gives a mesh K with a child
// under the shell P, a camera, a light and a shell S. Kinds missing from it are created by
// natives, loaded from more text, or built in C++ and given a handle by Adopt. Reference counts
// tell shared objects from duplicated ones, and pointer comparisons tell separate trees and
// topologies apart.
const char kScene[] =
    "material M {\ncolor ff0000\n}\n"
    "shell P {\n1000 0 0 0 0 0\n"
    "mesh K {\n100 200 300 0 90 0\n0 0 0\n100 0 0\n0 100 0\nM\n0 1 2\n"
    "shell Kid {\n0 0 0 0 0 0\n}\n}\n}\n"
    "camera C {\n0 0 0 0 0 0\n300 280 160 120\n10 2000 5000\n}\n"
    "light L {\n0 0 0 0 0 0\npara 0 0\n}\n"
    "shell S {\n5 6 7 0 0 0\n}\n";

class ObjectCopyTest : public NodeNativesTest {
 protected:
  // The base fixture must open the session first, since loading needs it.
  void SetUp() override {
    NodeNativesTest::SetUp();
    Load(kScene);
  }
  // The copy's handle, kept.
  int32_t Copy(int32_t source) { return Keep(CallNative(m, N("M3copyObj"), {S3d(), Arg::Held(source)})); }
  // The cast is unchecked, so the handle must be a mesh's. The answer is null for a mesh that
  // shows nothing.
  Topology* Shown(int32_t mesh) { return static_cast<MeshNode*>(Node(mesh))->displayedTopology; }
  // A node made here for the kinds no native of this session makes: linked
  // under the root with a handle, kept.
  int32_t Adopt(SceneNode* node) {
    // The node gets a place in the tree as well as a handle, so M3delObj and the copy treat it
    // like one a native made.
    NodeLink(node, Session()->root);
    return Keep(RefValue(MakeH3dHandle(m, node, S3dTable(m, StackGetAt(m, s3d_, 0), S3dNodes))));
  }
  // Valid while the scene's M is the session's first material.
  Material* FirstMaterial() { return static_cast<Material*>(Session()->materials.items[0]); }
};

TEST_P(ObjectCopyTest, MeshCopiesItsGeometryAndSharesItsMaterials) {
  int32_t k = Obj("K");
  // The range is set before copying, so that equal answers later come from the copy and not from
  // defaults.
  ASSERT_EQ(Call("M3setObjRange", {S3d(), Arg::Held(k), T({I(10), I(500)})}), "0");
  // Not clickable and not static: the copy takes the static byte with its
  // topology, and can be clicked.
  ASSERT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(k), I(4)}), "0");
  // Both copies are made from the same source, to show that the copies share no geometry with each
  // other either.
  int32_t first = Copy(k), second = Copy(k);
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(k)}), "4");
  EXPECT_EQ(Call("M3meshGetType", {S3d(), Arg::Held(first)}), "0");
  ASSERT_NE(Node(first), nullptr);
  ASSERT_NE(Node(second), nullptr);
  int32_t all[] = {k, first, second};
  for (int32_t copy : {first, second}) {
    Arg c = Arg::Held(copy);
    EXPECT_EQ(Call("M3objName", {S3d(), c}), "\"K\"");
    EXPECT_EQ(Call("M3getFather", {S3d(), c}), "nil");
    EXPECT_EQ(Call("M3getFirstSon", {S3d(), c}), "nil");
    // The local transform, now relative to the root.
    EXPECT_EQ(Call("M3getObjVec", {S3d(), c}), Call("M3getObjVec", {S3d(), Arg::Held(k)}));
    EXPECT_EQ(Call("M3getObjAng", {S3d(), c}), Call("M3getObjAng", {S3d(), Arg::Held(k)}));
    EXPECT_EQ(Call("M3getObjRange", {S3d(), c}), Call("M3getObjRange", {S3d(), Arg::Held(k)}));
    EXPECT_EQ(Call("M3listOfVertices", {S3d(), c}, 1), Call("M3listOfVertices", {S3d(), Arg::Held(k)}, 1));
  }
  EXPECT_EQ(Session()->root->firstChild, Node(second));
  // The source stays under P, so its world x is 1000 + 100 = 1100. The copies hold the same local
  // 100 directly under the root and stand at 100.
  EXPECT_EQ(Call("M3getFather", {S3d(), Arg::Held(k)}), Call("M3getObj", {S3d(), "P"}));
  // Three topologies of one name, each a mesh's own, all in the session.
  ASSERT_EQ(Session()->topologies.count, 3);
  for (int32_t a : all) {
    EXPECT_EQ(Shown(a)->name, Shown(k)->name);
    // A count of 1 each means that no mesh holds on to another's topology.
    EXPECT_EQ(Shown(a)->refCount, 1);
    EXPECT_EQ(Shown(a)->faces[0].material, FirstMaterial());
  }
  // The per-frame vertex array is already sized for the copied topology's three vertices, before
  // any frame has run.
  EXPECT_EQ(static_cast<MeshNode*>(Node(first))->viewVertices.size(), 3u);
  EXPECT_NE(Shown(first), Shown(k));
  EXPECT_NE(Shown(first), Shown(second));
  // Each topology has one face and each face holds a reference to M, so three topologies make 3.
  EXPECT_EQ(FirstMaterial()->refCount, 3);
  // A vertex changed in one copy stays there.
  int32_t topo = Keep(CallNative(m, N("M3meshGetTopology"), {S3d(), Arg::Held(first)}));
  // The write goes through the first copy's topology. The source and the second copy must still
  // read (100 0 0) at index 1.
  ASSERT_EQ(Call("M3topoSetVertex", {S3d(), Arg::Held(topo), I(1), V(7, 8, 9)}), "0");
  EXPECT_EQ(Call("M3topoGetVertex", {S3d(), Arg::Held(topo), I(1)}), "(7 8 9)");
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), Arg::Held(k)}, 1), "[(0 0 0) (100 0 0) (0 100 0)]");
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), Arg::Held(second)}, 1), "[(0 0 0) (100 0 0) (0 100 0)]");
  // The shared material changed once shows in all three.
  int32_t mat = Keep(CallNative(m, N("M3getMat"), {S3d(), "M"}));
  ASSERT_EQ(Call("M3setMaterialFlat", {S3d(), Arg::Held(mat), I(0x00ff00)}), "0");
  // The faces point at one material object, so a single change reaches all three.
  for (int32_t a : all) EXPECT_EQ(Shown(a)->faces[0].material->flatColor, 0x00ff00);
  // Deleting the source leaves the copies' geometry and the material.
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(k)}), "0");
  EXPECT_EQ(Call("M3listOfVertices", {S3d(), Arg::Held(second)}, 1), "[(0 0 0) (100 0 0) (0 100 0)]");
  // The source is gone, so the name now finds one of the copies.
  EXPECT_EQ(Call("M3objName", {S3d(), Arg::Held(Obj("K"))}), "\"K\"");
}

TEST_P(ObjectCopyTest, TopologyCopyIsInTheSessionAndInNoMesh) {
  int32_t k = Obj("K");
  Topology* source = Shown(k);
  // Static is cleared because a topology starts out static. A 0 in the copy then has to come from
  // the source.
  source->isStatic = 0;
  // A made-up normal, so that the zero in the copy proves normals are left out and not merely
  // equal.
  source->faces[0].normal = KVector3(1, 2, 3);
  // The change flags are cleared on the source and, below, on the session. The ones seen after the
  // copy can then only be set by the copying itself.
  source->geometryChanged = source->groupsChanged = 0;
  int32_t t = Keep(CallNative(m, N("M3meshGetTopology"), {S3d(), Arg::Held(k)}));
  Session()->topologiesChanged = 0;
  // M3copyObj also takes a topology handle, and here it duplicates the topology with no mesh
  // around it.
  int32_t copy = Copy(t);
  auto* c = static_cast<Topology*>(ObjectFromH3d(m, StackGetAt(m, copy, 0)));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, source);
  EXPECT_EQ(c->type, kTypeTopology);
  // No mesh shows the new topology yet, so nothing counts as its user.
  EXPECT_EQ(c->refCount, 0);
  EXPECT_EQ(Session()->topologies.items[Session()->topologies.count - 1], c);
  EXPECT_EQ(c->name, source->name);
  EXPECT_EQ(c->isStatic, 0);
  EXPECT_EQ(c->vertexCount, 3);
  ASSERT_EQ(c->faceCount, 1);
  EXPECT_EQ(c->faces[0].material, source->faces[0].material);
  EXPECT_EQ(c->faces[0].vertexIndex[2], 2);
  EXPECT_FLOAT_EQ(c->faces[0].normal.x, 0);  // recomputed by the next frame
  EXPECT_EQ(c->geometryChanged, 1);
  EXPECT_EQ(c->groupsChanged, 1);
  EXPECT_EQ(Session()->topologiesChanged, 1);
  EXPECT_EQ(Call("M3topoGetVertex", {S3d(), Arg::Held(copy), I(1)}), "(100 0 0)");
  // Even in a topology no mesh uses, the copied face holds its own reference to the material.
  EXPECT_EQ(FirstMaterial()->refCount, 2);
}

TEST_P(ObjectCopyTest, LevelOfDetailTopologiesAreShared) {
  int32_t k = Obj("K"), t1 = Topo(0);
  int32_t t2 = Keep(CallNative(m, N("M3createTopo"), {S3d()}));
  int32_t t3 = Keep(CallNative(m, N("M3createTopo"), {S3d()}));
  // This releases K's single topology, which then returns as the first entry of the list.
  ASSERT_EQ(Call("M3meshSetType", {S3d(), Arg::Held(k), I(2)}), "0");
  // Two of equal distances keep their order in the copy.
  Arg list = L({T({Arg::Held(t1), I(1000)}), T({Arg::Held(t2), I(500)}), T({Arg::Held(t3), I(500)})});
  ASSERT_EQ(Call("M3meshSetMultiTopo", {S3d(), Arg::Held(k), list}), "0");
  // Taken after the three topologies exist, so any duplicate made by the copy would raise it.
  int32_t before = Session()->topologies.count;
  int32_t copy = Copy(k);
  auto* source = static_cast<MeshNode*>(Node(k));
  auto* c = static_cast<MeshNode*>(Node(copy));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Session()->topologies.count, before);
  EXPECT_EQ(c->lodMode, 1);
  // Adding an entry puts it before one of equal distance, so the source holds t1, t3, t2. A copy
  // that added them again in that order would swap the last two.
  EXPECT_EQ(c->lodTopologies, source->lodTopologies);
  EXPECT_EQ(c->lodDistances, source->lodDistances);
  EXPECT_EQ(Call("M3meshGetMultiTopo", {S3d(), Arg::Held(copy)}, 1),
            Call("M3meshGetMultiTopo", {S3d(), Arg::Held(k)}, 1));
  // One reference from each of the two meshes. After the source is deleted the copy's alone
  // remains, which keeps the topologies usable.
  for (Topology* t : c->lodTopologies) EXPECT_EQ(t->refCount, 2);
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(k)}), "0");
  for (Topology* t : c->lodTopologies) EXPECT_EQ(t->refCount, 1);
  EXPECT_EQ(Call("M3topoGetVertex", {S3d(), Arg::Held(t1), I(1)}), "(100 0 0)");
}

TEST_P(ObjectCopyTest, MeshWithoutTopologyStaysEmpty) {
  int32_t k = Obj("K");
  // Empties the mesh but leaves its old topology in the session. That one accounts for the count
  // of 1 at the end, so the copy has added none.
  MeshNodeSetTopology(static_cast<MeshNode*>(Node(k)), nullptr);
  int32_t copy = Copy(k);
  ASSERT_NE(Node(copy), nullptr);
  EXPECT_EQ(Shown(copy), nullptr);
  EXPECT_EQ(Session()->topologies.count, 1);
}

// The settings every getter of the kind answers, and the range, are the
// source's.
TEST_P(ObjectCopyTest, CamerasLightsAndShellsKeepTheirSettings) {
  int32_t c = Obj("C"), l = Obj("L"), s = Obj("S");
  static_cast<LightNode*>(Node(l))->plainLight = 0;
  ASSERT_EQ(
      Call("M3setColorLight", {S3d(), Arg::Held(l), I(3), I(0x102030), I(0x405060), I(0x708090), I(45), I(50), I(25)}),
      "0");
  // Each source is paired with a native that reads its settings back. The light appears twice
  // because its type is answered by a separate getter.
  struct Case {
    int32_t source;
    const char* getter;
  } cases[] = {{c, "M3getCamera"}, {l, "M3getColorLight"}, {l, "M3getObjType"}, {s, "M3getObjVec"}};
  for (int32_t n : {c, l, s}) ASSERT_EQ(Call("M3setObjRange", {S3d(), Arg::Held(n), T({I(3), I(40)})}), "0");
  for (const Case& k : cases) {
    int32_t copy = Copy(k.source);
    EXPECT_EQ(Call(k.getter, {S3d(), Arg::Held(copy)}), Call(k.getter, {S3d(), Arg::Held(k.source)})) << k.getter;
    // Two nil answers would compare equal, so the copy's answer must also be a real one.
    EXPECT_NE(Call(k.getter, {S3d(), Arg::Held(copy)}), "nil") << k.getter;
    EXPECT_EQ(Call("M3getObjRange", {S3d(), Arg::Held(copy)}), "(3 40)") << k.getter;
  }
  auto* from = static_cast<LightNode*>(Node(l));
  // This field is written directly, so it is compared on the nodes and not through a getter.
  from->range = 12;
  auto* to = static_cast<LightNode*>(Node(Copy(l)));
  // The last two arguments, 50 and 25, are hundredths: 0.5 and 0.25. Their different values would
  // expose swapped factors.
  EXPECT_FLOAT_EQ(to->constantAttenuation, 0.5f);
  EXPECT_FLOAT_EQ(to->quadraticAttenuation, 0.25f);
  EXPECT_FLOAT_EQ(to->range, 12);
  EXPECT_EQ(to->kind, from->kind);
  EXPECT_EQ(to->spotCutoff, from->spotCutoff);
  EXPECT_FLOAT_EQ(to->diffuse[2], from->diffuse[2]);
}

TEST_P(ObjectCopyTest, CollisionShapeTreeIsDuplicated) {
  // The tree is two levels deep, with a shape hanging from a shape, and each node has a distinct
  // number. A missed level or a mixed-up branch therefore shows in the values.
  auto* volume = new CollisionNode(Session(), kVolumeBox);
  volume->centre[1] = 2;
  volume->halfAxes[2][2] = 3;
  volume->radius = 4;
  // Set only to show that it does not carry over.
  volume->nearRange = 9;
  volume->firstShape = new CollisionNode(Session(), kVolumeSphere);
  volume->firstShape->radius = 5;
  volume->firstShape->secondShape = new CollisionNode(Session(), kVolumeBox);
  volume->firstShape->secondShape->halfAxes[0][1] = 6;
  volume->secondShape = new CollisionNode(Session(), kVolumeSphere);
  volume->secondShape->centre[0] = 7;
  // From here the tree belongs to the scene, and deleting the source's handle frees its shapes.
  int32_t source = Adopt(volume);
  auto* copy = static_cast<CollisionNode*>(Node(Copy(source)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, kVolumeBox);
  EXPECT_FLOAT_EQ(copy->centre[1], 2);
  EXPECT_FLOAT_EQ(copy->halfAxes[2][2], 3);
  EXPECT_FLOAT_EQ(copy->radius, 4);
  EXPECT_FLOAT_EQ(copy->nearRange, 0);  // a collision node's range is not copied
  ASSERT_NE(copy->firstShape, nullptr);
  ASSERT_NE(copy->secondShape, nullptr);
  ASSERT_NE(copy->firstShape->secondShape, nullptr);
  // Equal values are not enough: the shapes must be other objects, or deleting one node would free
  // shapes the other still uses.
  EXPECT_NE(copy->firstShape, volume->firstShape);
  EXPECT_NE(copy->firstShape->secondShape, volume->firstShape->secondShape);
  EXPECT_EQ(copy->firstShape->kind, kVolumeSphere);
  EXPECT_FLOAT_EQ(copy->firstShape->radius, 5);
  // An absent branch stays absent in the copy.
  EXPECT_EQ(copy->firstShape->firstShape, nullptr);
  EXPECT_FLOAT_EQ(copy->firstShape->secondShape->halfAxes[0][1], 6);
  EXPECT_FLOAT_EQ(copy->secondShape->centre[0], 7);
  // Deleting the source frees only its own shapes.
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(source)}), "0");
  // Reads the deepest shape once more after the source is deleted. It would be freed memory if the
  // copy had kept the source's pointer.
  EXPECT_FLOAT_EQ(copy->firstShape->secondShape->halfAxes[0][1], 6);
}

// A copy at its source's world place meets an obstacle as its source does.
TEST_P(ObjectCopyTest, CollisionCopyCollidesLikeItsSource) {
  Load(
      "coll V {\n100 0 0 0 0 0\nSph\n0 0 -50 150\n(\nObb\n0 0 0 100 0 0 0 200 0 0 0 300\n|\nSph\n10 0 0 "
      "20\n)\n|\nSph\n0 0 0 5\n}\n");
  // V is loaded at the top level, so the same local transform puts its copy at the same world
  // place. Equal collision answers can be expected only for that reason.
  int32_t source = Obj("V"), copy = Copy(source);
  int32_t obstacle = Keep(CallNative(m, N("M3createObb"), {S3d(), V(100, 100, 100)}));
  auto* o = static_cast<SceneNode*>(Node(obstacle));
  o->transform.position[0] = 1;
  o->transform.position[2] = -6;
  // The obstacle was moved through its fields, so its matrix has to be marked for recomputing
  // before the collision tests.
  o->transform.dirty = 1;
  for (const Arg& move : {V(0, 0, 400), V(0, 0, 100), V(300, 0, 0)}) {
    Value a = CallNative(m, N("M3testColl"), {S3d(), Arg::Held(source), Arg::Held(obstacle), move, I(10)});
    Value b = CallNative(m, N("M3testColl"), {S3d(), Arg::Held(copy), Arg::Held(obstacle), move, I(10)});
    // Both must hit or both must miss. Only hits have fields to compare.
    ASSERT_EQ(a == kNil, b == kNil);
    if (a == kNil) continue;
    // Fields 2 and 3 are compared as printed text. Fields 0 and 1 are left out.
    for (int i = 2; i < 4; i++) EXPECT_EQ(Show(m, TupleField(m, a, i)), Show(m, TupleField(m, b, i)));
  }
  // Without one certain hit, the loop above would also pass if every move missed.
  EXPECT_NE(Call("M3testColl", {S3d(), Arg::Held(copy), Arg::Held(obstacle), V(0, 0, 400), I(10)}), "nil");
}

TEST_P(ObjectCopyTest, SpriteSharesItsMaterial) {
  auto* sprite = new SpriteNode(Session());
  // Goes through the setter and not the field, so that the material counts this sprite as a user.
  SpriteSetMaterial(sprite, FirstMaterial());
  sprite->halfWidth = 2;
  sprite->halfHeight = 3;
  sprite->angle = 30;
  sprite->clampBisT = 0;
  sprite->roll = 0;
  // The two coordinate sets and the two colour sets get values at different corners, so a copy
  // that mixed up the sets or the corners would fail.
  sprite->texCoords[2] = KUV(0.5f, 0.25f);
  sprite->texCoordsBis[3] = KUV(0.75f, 0.125f);
  sprite->colors[1] = KVector3(0.5f, 0, 0);
  sprite->colorsBis[0] = KVector3(0, 0, 0.5f);
  sprite->farRange = 100;
  int32_t source = Adopt(sprite);
  // Read once the source already holds its reference, so the copy adds exactly one and deleting
  // the source takes the count back here.
  int32_t before = FirstMaterial()->refCount;
  auto* copy = static_cast<SpriteNode*>(Node(Copy(source)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->material, FirstMaterial());
  EXPECT_EQ(FirstMaterial()->refCount, before + 1);
  EXPECT_FLOAT_EQ(copy->halfWidth, 2);
  EXPECT_FLOAT_EQ(copy->halfHeight, 3);
  EXPECT_FLOAT_EQ(copy->angle, 30);
  EXPECT_EQ(copy->clampBisT, 0);
  EXPECT_EQ(copy->roll, 0);
  EXPECT_FLOAT_EQ(copy->texCoords[2].v, 0.25f);
  EXPECT_FLOAT_EQ(copy->texCoordsBis[3].u, 0.75f);
  EXPECT_FLOAT_EQ(copy->colors[1].x, 0.5f);
  EXPECT_FLOAT_EQ(copy->colorsBis[0].z, 0.5f);
  // A sprite keeps its range, unlike a collision node or an animation.
  EXPECT_FLOAT_EQ(copy->farRange, 100);
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(source)}), "0");
  EXPECT_EQ(FirstMaterial()->refCount, before);
  EXPECT_EQ(copy->material, FirstMaterial());
}

// What a script sets on a sprite reads back from its copy.
TEST_P(ObjectCopyTest, SpriteCopyAnswersTheSourcesSettings) {
  int32_t mat = Keep(CallNative(m, N("M3getMat"), {S3d(), "M"}));
  int32_t sprite = Keep(CallNative(m, N("M3createSprite"), {S3d(), I(200), I(100), Arg::Held(mat), I(0)}));
  ASSERT_NE(Node(sprite), nullptr);
  // All sixteen numbers in the two lists are different, so a swapped corner, axis or set changes
  // the answer.
  Arg corners = L({T({I(0), I(10)}), T({I(20), I(30)}), T({I(40), I(50)}), T({I(60), I(70)})});
  Arg cornersBis = L({T({I(1), I(2)}), T({I(3), I(4)}), T({I(5), I(6)}), T({I(7), I(8)})});
  EXPECT_NE(Call("M3setSpriteTexCoord", {S3d(), Arg::Held(sprite), corners, cornersBis}), "nil");
  EXPECT_NE(
      Call("M3setSpriteVrtColors", {S3d(), Arg::Held(sprite), L({I(0xff0000), I(0x00ff00), I(0x0000ff), I(0x808080)}),
                                    L({I(0x010203), I(0x040506), I(0x070809), I(0x0a0b0c)})}),
      "nil");
  EXPECT_NE(Call("M3setSpriteAngle", {S3d(), Arg::Held(sprite), I(8192)}), "nil");
  int32_t copy = Copy(sprite);
  for (const char* getter : {"M3getSprite", "M3getSpriteTexCoord", "M3getSpriteVrtColors", "M3getSpriteAngle"}) {
    std::string from = Call(getter, {S3d(), Arg::Held(sprite)});
    // The source must answer something, or the comparison below would match nil with nil.
    EXPECT_NE(from, "nil") << getter;
    EXPECT_EQ(Call(getter, {S3d(), Arg::Held(copy)}), from) << getter;
  }
}

TEST_P(ObjectCopyTest, EmitterSharesTemplatesAndEffectsButNotItsParticles) {
  int32_t e =
      Keep(CallNative(m, N("M3createEmitter"), {S3d(), I(1), F(2.5f), T({I(VOLUME_CONE), VF(1, 2, 3), VF(4, 5, 6)})}));
  // The template uses K's topology, the only one in the session.
  int32_t topo = Topo(0);
  int32_t tmpl =
      Keep(CallNative(m, N("M3createParticle"),
                      {S3d(), Arg::Held(topo), kNilArg, kNilArg, F(100), kNilArg, kNilArg, kNilArg, kNilArg}));
  int32_t effect =
      Keep(CallNative(m, N("M3createEffect"), {S3d(), I(EFFECT_CONSTANT), VF(0, 1, 0), VF(0, 0, 0), VF(0, 0, 0)}));
  ASSERT_EQ(Call("M3linkParticleList", {S3d(), Arg::Held(e), L({Arg::Held(tmpl)})}), "1");
  ASSERT_EQ(Call("M3linkEffectList", {S3d(), Arg::Held(e), L({Arg::Held(effect)})}), "1");
  ASSERT_EQ(Call("M3setParticleFather", {S3d(), Arg::Held(e), Arg::Held(Obj("S"))}), "0");
  // The running state, the timestep and the live particle below are set up so that the test can
  // tell settings from momentary state.
  ASSERT_EQ(Call("M3setEmitterState", {S3d(), Arg::Held(e), I(2)}), "2");
  Call("M3setEmitterTimestep", {S3d(), Arg::Held(e), F(0.05f)});
  auto* source = static_cast<EmitterNode*>(Node(e));
  // This flag and the particle are forced by hand, without running frames. They are the part of
  // the source that a copy must not take over.
  source->stateFlags |= kEmitterHadLive;
  EmitterSpawnParticle(source, &source->slots[0]);
  ASSERT_EQ(source->slots[0].particles.count, 1);
  int32_t copy = Copy(e);
  auto* c = static_cast<EmitterNode*>(Node(copy));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Call("M3getEmitter", {S3d(), Arg::Held(copy)}), Call("M3getEmitter", {S3d(), Arg::Held(e)}));
  // An exact comparison: the copy runs like its source but lacks the flag for having had live
  // particles.
  EXPECT_EQ(c->stateFlags, kEmitterRunning);
  // The timestep does not carry over: the source was given 0.05 and the copy answers 0.01.
  EXPECT_EQ(CallF("M3getEmitterTimestep", {S3d(), Arg::Held(copy)}), "0.01");
  EXPECT_EQ(Call("M3getLinkedParticleList", {S3d(), Arg::Held(copy)}, 1),
            Call("M3getLinkedParticleList", {S3d(), Arg::Held(e)}, 1));
  EXPECT_EQ(Call("M3getLinkedEffectList", {S3d(), Arg::Held(copy)}, 1),
            Call("M3getLinkedEffectList", {S3d(), Arg::Held(e)}, 1));
  EXPECT_EQ(c->hasEffects, 1);
  // The particle father is the same node S, not a copy of it.
  EXPECT_EQ(EmitterFather(c), Node(Obj("S")));
  ASSERT_EQ(c->slots.size(), 1u);
  // The slot came over with its template but starts empty, though the source's has one particle.
  EXPECT_EQ(c->slots[0].particles.count, 0);
  // A disabled emitter's copy is disabled.
  ASSERT_EQ(Call("M3setEmitterState", {S3d(), Arg::Held(e), I(0)}), "0");
  EXPECT_EQ(static_cast<EmitterNode*>(Node(Copy(e)))->stateFlags, 0);
  // Deleting the source leaves the shared template and effect.
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(e)}), "0");
  // The copy's pointers still match the objects behind the kept handles, so the template and the
  // effect have outlived the source.
  EXPECT_EQ(c->slots[0].tmpl, ObjectFromH3d(m, StackGetAt(m, tmpl, 0)));
  EXPECT_EQ(c->effects[0], ObjectFromH3d(m, StackGetAt(m, effect, 0)));
}

TEST_P(ObjectCopyTest, AnimationKeepsItsKeysAndTimes) {
  // The position keys are given out of time order: 100 0 0 at time 20, then 0 0 0 at time -5.
  Load("anim A {\nlength 30\nposition 20 100 0 0 -5 0 0 0\nrotation 10 0 0 0 1\n}\n");
  int32_t a = Obj("A");
  Node(a)->nearRange = 4;
  auto* copy = static_cast<AnimNode*>(Node(Copy(a)));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->type, kTypeAnim);
  EXPECT_FLOAT_EQ(copy->nearRange, 0);  // an animation's range is not copied
  EXPECT_EQ(copy->length, 30);
  ASSERT_EQ(copy->positionKeys.size(), 2u);
  // The keys are sorted by time, so index 1 is the one at 20, and its 100 hundredths are stored as
  // 1 unit.
  EXPECT_EQ(copy->positionKeys[1].position.x, 1);
  EXPECT_EQ(copy->rotationKeys.size(), 1u);
  EXPECT_EQ(copy->firstPositionTime, -5);
  EXPECT_EQ(copy->lastPositionTime, 20);
  // A single rotation key is both the first and the last, so the two times are equal.
  EXPECT_EQ(copy->firstRotationTime, 10);
  EXPECT_EQ(copy->lastRotationTime, 10);
  // The copy drives a parent of its own like the source.
  ASSERT_EQ(
      Call("M3link", {S3d(), Arg::Held(Keep(HandleOfNode(m, StackGetAt(m, s3d_, 0), copy))), Arg::Held(Obj("S"))}),
      "0");
  // Time 30 lies past the last key at 20, so the last position holds. S, which started at (5 6 7),
  // moves to (100 0 0).
  ASSERT_EQ(Call("M3setAnimKey", {S3d(), Arg::Held(Obj("S")), I(30)}), "0");
  EXPECT_EQ(Call("M3getObjVec", {S3d(), Arg::Held(Obj("S"))}), "(100 0 0)");
  // Its keys are its own.
  copy->positionKeys[1].position.x = 7;
  EXPECT_EQ(static_cast<AnimNode*>(Node(a))->positionKeys[1].position.x, 1);
}

TEST_P(ObjectCopyTest, RefusesWhatIsNotCopied) {
  // A sound is a node in the tree like the others, but its kind has no copy.
  int32_t sound = Adopt(new SoundNode(Session(), 0));
  // Leaves a handle whose object has been deleted, for the case further down.
  int32_t gone = Copy(Obj("S"));
  ASSERT_EQ(Call("M3delObj", {S3d(), Arg::Held(gone)}), "0");
  int32_t tmpl =
      Keep(CallNative(m, N("M3createParticle"),
                      {S3d(), Arg::Held(Topo(0)), kNilArg, kNilArg, F(1), kNilArg, kNilArg, kNilArg, kNilArg}));
  // A second session, used to show that an object of one cannot be copied through the other.
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  int32_t nodes = 0;
  // Counted after the setup above, which itself links and removes nodes. The refused calls must
  // leave this number unchanged.
  for (TreeNode* n = Session()->root->firstChild; n != nullptr; n = n->next) nodes++;
  Session()->listsStale = 0;
  CheckNativeCases(m, {
                          {"nil session", N("M3copyObj"), {kNilArg, Arg::Held(Obj("S"))}, "nil"},
                          {"nil object", N("M3copyObj"), {S3d(), kNilArg}, "nil"},
                          {"deleted", N("M3copyObj"), {S3d(), Arg::Held(gone)}, "nil"},
                          {"other session", N("M3copyObj"), {Arg::Held(other), Arg::Held(Obj("S"))}, "nil"},
                          {"template", N("M3copyObj"), {S3d(), Arg::Held(tmpl)}, "nil"},
                      });
  // A refusal still marks the render lists stale. The flag is cleared again so that the sound's
  // call is checked by itself.
  EXPECT_EQ(Session()->listsStale, 1);
  Session()->listsStale = 0;
  EXPECT_EQ(Call("M3copyObj", {S3d(), Arg::Held(sound)}), "nil");
  EXPECT_EQ(Session()->listsStale, 1);
  int32_t after = 0;
  for (TreeNode* n = Session()->root->firstChild; n != nullptr; n = n->next) after++;
  // A refused copy must not leave a half-made node under the root.
  EXPECT_EQ(after, nodes);
  // The other session's tree stays empty, so the refused call put nothing there either.
  EXPECT_EQ(SessionFromS3d(m, StackGetAt(m, other, 0))->root->firstChild, nullptr);
}

INSTANTIATE_NATIVE_TEST(ObjectCopyTest);

}  // namespace
