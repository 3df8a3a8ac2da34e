// The scene object natives on a session: loads of files found in the data
// partitions and of texts, handles of what they made, shells, deletion and
// the look-up by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/camera.h"
#include "engine/session.h"
#include "engine/texture.h"
#include "kernel/env.h"
#include "kivgl/kivgl_fixture.h"
#include "natives/conventions.h"
#include "natives/handles.h"
#include "support/log_capture.h"
#include "win/partition.h"
#include "win/settings.h"

namespace {

using SceneObjectsTest = KivGlSessionFilesTest;

// Two top-level shells share the name A and only the first holds a child, B. The tests use this to
// see which A a look-up by name returns, and to find the other one by its child.
const char* kScene = "shell A {\n0 0 0 0 0 0\nshell B {\n0 0 0 0 0 0\n}\n}\nshell A {\n0 0 0 0 0 0\n}\n";

// The loads tell failures apart: 0 is a full load, -1 a text that is no scene, 1 a file whose
// include was not found, and nil a missing argument or a file that was not found itself.
TEST_P(SceneObjectsTest, LoadsOfTextsAndFiles) {
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kScene, kNilArg}), "0");
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {S3d(), "junk", kNilArg}), "-1");
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {kNilArg, kScene, kNilArg}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kNilArg, kNilArg}), "nil");
  Write("scene.m3d", kScene);
  Write("inc.m3d", "include scene.m3d\n");
  Write("outside.m3d", "include /etc/passwd\n");
  LogCapture log;
  EXPECT_EQ(ShowCall(m, N("M3load"), {S3d(), "scene.m3d", kNilArg}), "0");
  EXPECT_TRUE(log.contains("--- Begin loading 3d file : scene.m3d\n")) << log.all();
  EXPECT_TRUE(log.contains("--- End loading 3d file \n"));
  EXPECT_EQ(ShowCall(m, N("M3load"), {S3d(), "inc.m3d", kNilArg}), "0");
  // The outer file is found and read, so the answer is 1 and not nil. The include is looked for
  // like any other scene file, so an absolute path of the machine counts as not found.
  EXPECT_EQ(ShowCall(m, N("M3load"), {S3d(), "outside.m3d", kNilArg}), "1");
  EXPECT_TRUE(log.contains("include file not found - M3DloadA : /etc/passwd\n"));
  EXPECT_EQ(ShowCall(m, N("M3load"), {S3d(), "none.m3d", kNilArg}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3load"), {S3d(), "../x.m3d", kNilArg}), "nil");
  int count = 0;
  // Walks only the top level, so the nested B shells are not counted. The failed loads must have
  // added nothing, or the sum would be above 6.
  for (TreeNode* c = Session()->root->firstChild; c != nullptr; c = c->next) count++;
  EXPECT_EQ(count, 6);  // the text, the file and its include: two each
}

// Material textures come from the data partitions only, and a loaded one
// ends as the session's pixels with its effects or as a GL texture.
TEST_P(SceneObjectsTest, MaterialTexturesFromThePartitions) {
  // Three different channel values make their order visible: red 1, green 2 and blue 3 are
  // expected below as 3, 1, 2.
  ASSERT_EQ(std::system(("convert -size 64x64 xc:\"rgb(1,2,3)\" PNG24:" + (root_ / "data" / "t.png").string()).c_str()),
            0);
  // A copy goes beside the data directory, where ../t.png would lead. Without it the second
  // texture would fail merely because no such file exists, and the test would prove nothing about
  // the path.
  ASSERT_EQ(std::system(("cp " + (root_ / "data" / "t.png").string() + " " + (root_ / "t.png").string()).c_str()), 0);
  Write("mat.m3d", "material M {\ntexture %Y%t.png\n}\nmaterial N {\ntexture ../t.png\n}\n");
  ASSERT_EQ(ShowCall(m, N("M3load"), {S3d(), "mat.m3d", kNilArg}), "0");
  Session3d* s = Session();
  // The refused texture still gets its entry in the list and differs only in its loaded flag, so
  // code that walks the list has to check that flag.
  ASSERT_EQ(s->textures.count, 2);
  auto* t = static_cast<Texture*>(s->textures.items[0]);
  auto* refused = static_cast<Texture*>(s->textures.items[1]);
  EXPECT_EQ(t->loaded, 1);
  EXPECT_EQ(refused->loaded, 0);
  EXPECT_EQ(t->name, "%Y%t.png");
  ASSERT_NE(t->softPixels, nullptr);
  EXPECT_EQ(std::vector<int>(t->softPixels.get(), t->softPixels.get() + 3), (std::vector<int>{3, 1, 2}));
  // An OpenGL session uploads it on its main context.
  ASSERT_EQ(ShowCall(m, N("MX3hardware"), {}), "1");
  int32_t gl = Keep(CallNative(m, N("MX3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  ASSERT_EQ(ShowCall(m, N("M3load"), {Arg::Held(gl), "mat.m3d", kNilArg}), "0");
  Session3d* g = SessionFromS3d(m, StackGetAt(m, gl, 0));
  ASSERT_EQ(g->openGl, 1);
  auto* uploaded = static_cast<Texture*>(g->textures.items[0]);
  EXPECT_EQ(uploaded->hasGlName, 1);
  // Having a GL name is not enough: the pixels waiting for the upload must be gone as well, which
  // shows that the upload is done and not still due.
  EXPECT_EQ(uploaded->uploadPixels, nullptr);
}

TEST_P(SceneObjectsTest, HandlesFindAndDelete) {
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kScene, kNilArg}), "0");
  int32_t a = Keep(CallNative(m, N("M3getObj"), {S3d(), "A"}));
  int32_t b = Keep(CallNative(m, N("M3getObj"), {S3d(), "B"}));
  ASSERT_TRUE(ValueIsRef(StackGetAt(m, a, 0)));
  // The newest A is the top-level one loaded last; B hangs under the other.
  EXPECT_EQ(ObjectFromH3d(m, StackGetAt(m, a, 0)), Session()->root->firstChild);
  EXPECT_EQ(ShowCall(m, N("M3getObj"), {S3d(), "C"}), "nil");
  // Loading under B puts the nodes below it.
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {S3d(), "shell K {\n0 0 0 0 0 0\n}\n", Arg::Held(b)}), "0");
  EXPECT_EQ(static_cast<TreeNode*>(ObjectFromH3d(m, StackGetAt(m, b, 0)))->firstChild->name, "K");
  int32_t k = Keep(CallNative(m, N("M3getObj"), {S3d(), "K"}));
  // A second hold on B's handle, to check that every holder sees the deletion.
  int32_t older = Keep(StackGetAt(m, b, 0));
  // Deleting the parent of B drops B's and K's handles.
  Value parentOfB = kNil;
  // The name A finds only the newer shell, so the older one is searched for as the top-level node
  // that has a child. Its handle then comes from its slot in the session's node table. If the
  // search failed, the value would stay nil and the validity check below would give 2 instead of
  // 1.
  for (TreeNode* c = Session()->root->firstChild; c != nullptr; c = c->next)
    if (c->firstChild != nullptr)
      parentOfB = RefValue(
          FindObjectHandle(m, RefBlock(BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dNodes)), c->slot));
  int32_t p = Keep(parentOfB);
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(p)}), "0");
  // Handles to deleted nodes can still be passed to natives. M3isValidObj answers 1 for a deleted
  // object, 0 for a live one, 2 for a nil object and 4 for a nil session.
  for (int32_t h : {p, older, k}) EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {S3d(), Arg::Held(h)}), "1");
  EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {S3d(), Arg::Held(a)}), "0");
  EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {S3d(), kNilArg}), "2");
  EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {kNilArg, Arg::Held(a)}), "4");
  // A dead handle is refused both for a second deletion and as the parent of a load; the final
  // call checks that the machine still runs natives after that.
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(p)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kScene, Arg::Held(p)}), "nil");
  EXPECT_EQ(ShowCall(m, N("KTest"), {I(42)}), "42");
}

// A node of another session is no parent and is not deleted; a topology
// handle is no node.
TEST_P(SceneObjectsTest, OtherSessionsNodesAndTopologiesAreRefused) {
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), kScene, kNilArg}), "0");
  int32_t a = Keep(CallNative(m, N("M3getObj"), {S3d(), "A"}));
  int32_t other = Keep(CallNative(m, N("M3create"), {I(kChannel), I(0), I(0), I(0), I(0), I(0)}));
  // The parent is checked before anything is made: the refused load leaves the other session's
  // tree empty instead of putting the nodes at its top level.
  EXPECT_EQ(ShowCall(m, N("M3loadString"), {Arg::Held(other), kScene, Arg::Held(a)}), "nil");
  EXPECT_EQ(SessionFromS3d(m, StackGetAt(m, other, 0))->root->firstChild, nullptr);
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {Arg::Held(other), Arg::Held(a)}), "nil");
  EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {S3d(), Arg::Held(a)}), "0");
  ASSERT_EQ(ShowCall(m, N("M3loadString"), {S3d(), "topo T {\n0 0 0\n100 0 0\n0 100 0\n}\n", kNilArg}), "0");
  ASSERT_EQ(Session()->topologies.count, 1);
  auto* t = static_cast<EngineObject*>(Session()->topologies.items[0]);
  // Topologies are registered in the same table as nodes, so a topology's handle is found there
  // and counts as valid. M3delObj therefore has to look at the kind of object, and the topology
  // must still be there afterwards.
  int32_t topo = Keep(
      RefValue(FindObjectHandle(m, RefBlock(BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dNodes)), t->slot)));
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(topo)}), "nil");
  EXPECT_EQ(Session()->topologies.count, 1);
  EXPECT_EQ(ShowCall(m, N("M3isValidObj"), {S3d(), Arg::Held(topo)}), "0");
}

TEST_P(SceneObjectsTest, ShellsAndTheDeletedCamera) {
  int32_t s1 = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  int32_t s2 = Keep(CallNative(m, N("M3createShell"), {S3d()}));
  EXPECT_NE(ObjectFromH3d(m, StackGetAt(m, s1, 0)), ObjectFromH3d(m, StackGetAt(m, s2, 0)));
  // New nodes go to the front of their parent's children, so the shell made last is the root's
  // first child.
  EXPECT_EQ(ObjectFromH3d(m, StackGetAt(m, s2, 0)), Session()->root->firstChild);
  ASSERT_EQ(ShowCall(m, N("M3loadString"),
                     {S3d(), "camera C {\n0 0 0 0 0 0\n512 512 320 240\n10 2000 5000\n}\n", Arg::Held(s1)}),
            "0");
  auto* shell = static_cast<TreeNode*>(ObjectFromH3d(m, StackGetAt(m, s1, 0)));
  // The camera hangs under the shell and is also the session's current one. Deleting the shell
  // takes the camera with it, so the session's pointer has to be cleared, or the next use would
  // read a freed node.
  SessionSetCamera(Session(), static_cast<CameraNode*>(shell->firstChild));
  EXPECT_EQ(ShowCall(m, N("M3delObj"), {S3d(), Arg::Held(s1)}), "0");
  EXPECT_EQ(Session()->camera, nullptr);
}

INSTANTIATE_NATIVE_TEST(SceneObjectsTest);

}  // namespace
