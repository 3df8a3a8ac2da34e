// The names and hierarchy natives: names of nodes, topologies and
// materials, the walks up, down and along the tree, links refused and made,
// the top-level list and the kinds of nodes.
#include <gtest/gtest.h>

#include "engine/node_kinds.h"
#include "kernel/natives.h"
#include "kivgl/node_fixture.h"

namespace {

using HierarchyTest = NodeNativesTest;

TEST_P(HierarchyTest, Names) {
  int32_t a = Shell();
  EXPECT_EQ(Call("M3objName", {S3d(), Arg::Held(a)}), "\"\"");
  // The name goes in with its length, seven bytes with a zero in the middle, and comes back as
  // "one": it ends at the first zero byte.
  EXPECT_EQ(Call("M3renameObj", {S3d(), Arg::Held(a), std::string("one\0two", 7)}), "0");
  EXPECT_EQ(Call("M3objName", {S3d(), Arg::Held(a)}), "\"one\"");
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\nmaterial M {\ncolor 0xff0000\n}\n");
  int32_t topo = Topo(0);
  EXPECT_EQ(Call("M3renameObj", {S3d(), Arg::Held(topo), "shape"}), "0");
  EXPECT_EQ(Call("M3objName", {S3d(), Arg::Held(topo)}), "\"shape\"");
  // The material's handle is reached through the session block: its material table first, then the
  // entry for the engine object's slot. Keep puts it on the stack, where Arg::Held names it.
  Value tables = BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dMaterials);
  auto* mat = static_cast<EngineObject*>(Session()->materials.items[0]);
  int32_t material = Keep(RefValue(FindObjectHandle(m, RefBlock(tables), mat->slot)));
  EXPECT_EQ(Call("M3renameMat", {S3d(), Arg::Held(material), "Blue"}), "0");
  EXPECT_EQ(mat->name, "Blue");
  // One nil in each place in turn (session, object, name) with the other two arguments good, so
  // that each refusal is seen by itself.
  for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{
           {kNilArg, Arg::Held(a), "x"}, {S3d(), kNilArg, "x"}, {S3d(), Arg::Held(a), kNilArg}})
    EXPECT_EQ(Call("M3renameObj", refused), "nil");
  EXPECT_EQ(Call("M3objName", {S3d(), kNilArg}), "nil");
  // The handle stays on the stack after its object is deleted; both natives must notice that it
  // names nothing any more.
  Call("M3delObj", {S3d(), Arg::Held(a)});
  EXPECT_EQ(Call("M3objName", {S3d(), Arg::Held(a)}), "nil");
  EXPECT_EQ(Call("M3renameObj", {S3d(), Arg::Held(a), "x"}), "nil");
  // The topology is still alive, so this nil comes from the session argument.
  EXPECT_EQ(Call("M3objName", {kNilArg, Arg::Held(topo)}), "nil");
}

// One tree is changed step by step: three shells on top, then a and c under b, then the chain b,
// a, c, and at last c on top again. Each block relies on the links made before it.
TEST_P(HierarchyTest, WalksAndLinks) {
  EXPECT_EQ(Call("M3listOfBigFathers", {S3d()}, 1), "nil");
  int32_t a = Shell(), b = Shell(), c = Shell();
  for (auto [h, name] : {std::pair{a, "a"}, std::pair{b, "b"}, std::pair{c, "c"}})
    Call("M3renameObj", {S3d(), Arg::Held(h), name});
  // Gives the name of the node that a native returns, or a bare nil, which differs from a quoted
  // name. The result goes on the stack first because M3objName takes it as a held argument.
  auto name = [&](const char* native, std::vector<Arg> args) {
    Value v = CallNative(m, N(native), args);
    if (v == kNil) return std::string("nil");
    int32_t held = Keep(v);
    return Call("M3objName", {S3d(), Arg::Held(held)});
  };
  // The newest first.
  int32_t list = Keep(CallNative(m, N("M3listOfBigFathers"), {S3d()}));
  // With no links made yet, the three shells are three top-level nodes.
  int count = 0;
  for (Value cell = StackGetAt(m, list, 0); cell != kNil; cell = ListTail(m, cell)) count++;
  EXPECT_EQ(count, 3);
  Value first = ListHead(m, StackGetAt(m, list, 0));
  EXPECT_EQ(SceneNodeFromH3d(m, first), Node(c));
  EXPECT_EQ(name("M3getFather", {S3d(), Arg::Held(a)}), "nil");
  EXPECT_EQ(name("M3bigFather", {S3d(), Arg::Held(a)}), "\"a\"");
  EXPECT_EQ(name("M3getBrother", {S3d(), Arg::Held(c)}), "nil");
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(a), Arg::Held(b)}), "0");
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(c), Arg::Held(b)}), "0");
  // Sons are listed newest first too: c was linked after a, so c is the first son and a its
  // brother.
  EXPECT_EQ(name("M3getFirstSon", {S3d(), Arg::Held(b)}), "\"c\"");
  EXPECT_EQ(name("M3getBrother", {S3d(), Arg::Held(c)}), "\"a\"");
  EXPECT_EQ(name("M3getBrother", {S3d(), Arg::Held(a)}), "nil");
  EXPECT_EQ(name("M3getFather", {S3d(), Arg::Held(a)}), "\"b\"");
  EXPECT_EQ(name("M3getFirstSon", {S3d(), Arg::Held(a)}), "nil");
  // Linking a node that already has a father moves it: c leaves b for a, and the chain from the
  // top is now b, a, c.
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(c), Arg::Held(a)}), "0");
  EXPECT_EQ(name("M3bigFather", {S3d(), Arg::Held(c)}), "\"b\"");
  // Each row is node, candidate, answer. The node itself counts, so a is its own father; c finds b
  // two steps up, and b does not find c, which is below it.
  const std::vector<std::tuple<int32_t, int32_t, const char*>> fathers = {
      {c, b, "1"}, {c, a, "1"}, {a, a, "1"}, {b, c, "0"}, {a, c, "0"}};
  for (auto [node, candidate, answer] : fathers)
    EXPECT_EQ(Call("M3isFather", {S3d(), Arg::Held(node), Arg::Held(candidate)}), answer);
  // A nil candidate is simply not found and gives 0, while a nil node is refused with nil.
  EXPECT_EQ(Call("M3isFather", {S3d(), Arg::Held(a), kNilArg}), "0");
  EXPECT_EQ(Call("M3isFather", {S3d(), kNilArg, Arg::Held(a)}), "nil");
  // Not under itself nor under a descendant: the tree stays.
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(a), Arg::Held(a)}), "nil");
  // b is above c by way of a, so this link would close a ring and a walk upwards would not end.
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(b), Arg::Held(c)}), "nil");
  EXPECT_EQ(name("M3getFather", {S3d(), Arg::Held(c)}), "\"a\"");
  EXPECT_EQ(name("M3getFather", {S3d(), Arg::Held(b)}), "nil");
  // Cleared by hand so that the 1 below must come from M3unLink. b has no father at this point,
  // and the call still answers 0 and marks the lists.
  Session()->listsStale = 0;
  EXPECT_EQ(Call("M3unLink", {S3d(), Arg::Held(b)}), "0");
  EXPECT_EQ(Session()->listsStale, 1);
  EXPECT_EQ(Call("M3unLink", {S3d(), Arg::Held(c)}), "0");
  EXPECT_EQ(name("M3getFather", {S3d(), Arg::Held(c)}), "nil");
  EXPECT_EQ(SceneNodeFromH3d(m, ListHead(m, CallNative(m, N("M3listOfBigFathers"), {S3d()}))), Node(c));
  // A node of another session is no parent.
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  // This shell belongs to the second session; it is refused below both as the parent and as the
  // child.
  int32_t foreign = Keep(CallNative(m, N("M3createShell"), {Arg::Held(other)}));
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(a), Arg::Held(foreign)}), "nil");
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(foreign), Arg::Held(a)}), "nil");
}

TEST_P(HierarchyTest, TopologiesAreNoNodes) {
  Load("topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n");
  int32_t topo = Topo(0), a = Shell();
  for (const char* native : {"M3getFather", "M3getFirstSon", "M3getBrother", "M3bigFather", "M3unLink", "M3getObjType"})
    EXPECT_EQ(Call(native, {S3d(), Arg::Held(topo)}), "nil") << native;
  EXPECT_EQ(Call("M3isFather", {S3d(), Arg::Held(topo), Arg::Held(a)}), "nil");
  // As a candidate a topology is just not found above a, which gives 0; as the node, in the call
  // before, it is refused.
  EXPECT_EQ(Call("M3isFather", {S3d(), Arg::Held(a), Arg::Held(topo)}), "0");
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(a), Arg::Held(topo)}), "nil");
  EXPECT_EQ(Call("M3link", {S3d(), Arg::Held(topo), Arg::Held(a)}), "nil");
  // The session's value and the handle of a outlive the session on the stack, and natives called
  // with them answer nil.
  Call("M3destroy", {S3d()});
  EXPECT_EQ(Call("M3listOfBigFathers", {S3d()}), "nil");
  EXPECT_EQ(Call("M3getFather", {S3d(), Arg::Held(a)}), "nil");
}

TEST_P(HierarchyTest, Kinds) {
  Load(
      "camera C {\n0 0 0 0 0 0\n300 300 160 120\n10 2000 5000\n}\n"
      "light L {\n0 0 0 0 0 0\npara 0 0\n}\n"
      "colorlight K {\n0 0 0 0 0 0\nambient 0x402010\n}\n"
      "mesh M {\n0 0 0 0 0 0\n}\nshell S {\n0 0 0 0 0 0\n}\n");
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"C", "1"}, {"L", "2"}, {"K", "50"}, {"M", "0"}, {"S", "3"}};
  for (auto [node, kind] : kinds) EXPECT_EQ(Call("M3getObjType", {S3d(), Arg::Held(Obj(node))}), kind) << node;
  // Sound nodes are made by the sound packages; the session's listener is one.
  auto* sound = new SoundNode(Session(), 0);
  NodeLink(sound, Session()->root);
  // A node made directly in the engine has no handle yet, so one is made in the session's node
  // table for M3getObjType to take.
  Value tables = BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dNodes);
  int32_t h = Keep(RefValue(MakeH3dHandle(m, sound, RefBlock(tables))));
  EXPECT_EQ(Call("M3getObjType", {S3d(), Arg::Held(h)}), "60");
  // Same handle, same node: the kind depends on who is the session's listener when the native is
  // called, not on what the node was when the handle was made.
  SessionSetListener(Session(), sound);
  EXPECT_EQ(Call("M3getObjType", {S3d(), Arg::Held(h)}), "55");
}

INSTANTIATE_NATIVE_TEST(HierarchyTest);

}  // namespace
