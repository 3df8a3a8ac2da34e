// Engine objects, the scene tree and its render lists, the node kinds, and
// sessions.
#include <gtest/gtest.h>

#include <vector>

#include "engine/camera.h"
#include "engine/engine_object.h"
#include "engine/material.h"
#include "engine/node_kinds.h"
#include "engine/scene_root.h"
#include "engine/session.h"

namespace {

// Builds small scenes by hand inside a session and checks the links, counts and lists the engine
// keeps for them. A fresh session with its root is made before each test, and nodes are created
// against that session and then linked below the root. Collecting walks a subtree and fills lists
// held by the root, so a later collection changes what an earlier one left there. A session reset
// empties the tree, and several tests use it to check that deletion reaches whatever the nodes
// own.
class EngineTreeTest : public ::testing::Test {
 protected:
  Session3d session{false};
  void SetUp() override { ASSERT_TRUE(SessionCreateRoot(&session)); }
  template <typename T>
  T* Node() {
    return new T(&session);
  }
};

// Follows the forward links from the first child to null. The prev links are not read, so the
// tests check those separately.
std::vector<TreeNode*> Children(TreeNode* p) {
  std::vector<TreeNode*> out;
  for (TreeNode* c = p->firstChild; c != nullptr; c = c->next) out.push_back(c);
  return out;
}

TEST_F(EngineTreeTest, LinkPutsTheNewestChildFirstAndKeepsTheLastChildLink) {
  SceneRoot* p = session.root;
  auto *n1 = Node<ShellNode>(), *n2 = Node<ShellNode>(), *n3 = Node<ShellNode>();
  for (TreeNode* n : {n1, n2, n3}) ASSERT_TRUE(NodeLink(n, p));
  EXPECT_EQ(Children(p), (std::vector<TreeNode*>{n3, n2, n1}));
  // The first child's prev holds the last child, while the last child's next is null: the chain is
  // a ring backwards but ends forwards. Code that walks prev must stop at the first child.
  EXPECT_EQ(p->firstChild->prev, n1);
  EXPECT_EQ(n1->next, nullptr);
  // The last child moves elsewhere: the old parent's last link follows.
  auto* q = Node<ShellNode>();
  ASSERT_TRUE(NodeLink(q, p));
  ASSERT_TRUE(NodeLink(n1, q));
  EXPECT_EQ(p->firstChild->prev, n2);
  // An only child leaves its parent empty; a link to the same parent moves to the front.
  ASSERT_TRUE(NodeLink(n1, p));
  EXPECT_EQ(q->firstChild, nullptr);
  ASSERT_TRUE(NodeLink(n2, p));
  EXPECT_EQ(p->firstChild, n2);
  EXPECT_EQ(p->firstChild->prev, n3);
  // A refused link must leave the node where it was, so the parent is checked afterwards.
  EXPECT_FALSE(NodeLink(n2, nullptr));
  EXPECT_EQ(n2->parent, p);
}

TEST_F(EngineTreeTest, RenderListsInPreOrderSkippingCollisionAndAnimationNodes) {
  SceneRoot* root = session.root;
  auto *parent = Node<ShellNode>(), *q = Node<ShellNode>(), *r = Node<ShellNode>();
  NodeLink(parent, root);
  NodeLink(q, parent);
  NodeLink(r, parent);
  auto* hidden = Node<ShellNode>();
  // The object stays a ShellNode and only its type field changes, so this shows that collecting
  // goes by the type and not by the class.
  hidden->type = kTypeAnim;
  NodeLink(hidden, r);
  auto* below = Node<CameraNode>();
  NodeLink(below, hidden);
  SceneCollectRenderLists(root, parent);
  ASSERT_EQ(root->shells.count, 3);
  // r was linked after q and so comes first among the children, which gives parent, r, q.
  EXPECT_EQ(root->shells.items[0], parent);
  EXPECT_EQ(root->shells.items[1], r);
  EXPECT_EQ(root->shells.items[2], q);
  ASSERT_EQ(root->cameras.count, 1);
  EXPECT_EQ(root->cameras.items[0], below);
  // Again: nothing twice; a smaller subtree keeps the storage.
  SceneCollectRenderLists(root, parent);
  EXPECT_EQ(root->shells.count, 3);
  int32_t capacity = root->shells.capacity;
  // Starting at the hidden node finds no shell, but the camera below it is still reached: skipping
  // a node does not skip its children.
  SceneCollectRenderLists(root, hidden);
  EXPECT_EQ(root->shells.count, 0);
  EXPECT_EQ(root->cameras.count, 1);
  EXPECT_EQ(root->shells.capacity, capacity);
}

TEST_F(EngineTreeTest, DeepTreesAreWalkedAndDeletedWithoutRecursion) {
  TreeNode* p = session.root;
  // A chain of 200000 single children; one call frame per level could exhaust the stack, both in
  // the walk and in the deletion.
  for (int i = 0; i < 200000; i++) {
    auto* n = Node<ShellNode>();
    NodeLink(n, p);
    p = n;
  }
  SceneCollectRenderLists(session.root, static_cast<SceneNode*>(session.root->firstChild));
  EXPECT_EQ(session.root->shells.count, 200000);
  SessionReset(&session);
  EXPECT_EQ(session.root->firstChild, nullptr);
}

TEST_F(EngineTreeTest, ReferencesIdsAndSlots) {
  int32_t first = EngineObjectNextId();
  auto *a = Node<ShellNode>(), *b = Node<ShellNode>();
  EXPECT_EQ(a->id, first);
  EXPECT_EQ(b->id, first + 1);
  EXPECT_NE(a->slot, 0u);
  EXPECT_EQ(EngineObjectOfSlot(a->slot), a);
  // A new object has count 0, and releasing it leaves the count at 0 instead of going negative or
  // deleting the object.
  EngineObjectRelease(a);
  EXPECT_EQ(a->refCount, 0);
  EngineObjectAddRef(a);
  EXPECT_EQ(a->referenced, 1);
  EngineObjectRelease(a);
  // The referenced mark outlives the release: it tells that the object was once counted, not that
  // it is now.
  EXPECT_EQ(a->referenced, 1);
  EngineObject* slot = nullptr;
  RefAssign(&slot, b);
  // Assigning the object already held must not count it twice.
  RefAssign(&slot, b);
  EXPECT_EQ(b->refCount, 1);
  RefAssign(&slot, a);
  EXPECT_EQ(b->refCount, 0);
  EXPECT_EQ(a->refCount, 1);
  // The slot number is read before the delete, because the lookup afterwards must give null and
  // not a dangling pointer.
  uint32_t stale = a->slot;
  delete a;
  delete b;
  EXPECT_EQ(EngineObjectOfSlot(stale), nullptr);
}

TEST_F(EngineTreeTest, LocalMatrixAndPointerListGrowth) {
  auto* n = Node<ShellNode>();
  n->transform.angles[1] = 90;
  n->transform.position[0] = 1, n->transform.position[1] = 2, n->transform.position[2] = 3;
  UpdateLocalMatrix(&n->transform);
  EXPECT_EQ(n->transform.dirty, 0);
  // The quarter turn takes (0, 0, 1) to (1, 0, 0), and adding the position (1, 2, 3) gives (2, 2,
  // 3). Moving before turning would give another point.
  KVector3 p(0, 0, 1);
  p *= n->transform.local;
  EXPECT_NEAR(p.x, 2, 1e-6f);
  EXPECT_NEAR(p.y, 2, 1e-6f);
  EXPECT_NEAR(p.z, 3, 1e-6f);
  delete n;
  PtrList list;
  std::vector<int32_t> capacities;
  int items[5];
  for (int& i : items) {
    ASSERT_TRUE(PtrListAppend(&list, &i));
    capacities.push_back(list.capacity);
  }
  // The first append makes room for 2 and a full list doubles: the third item brings 4, the fifth
  // 8.
  EXPECT_EQ(capacities, (std::vector<int32_t>{2, 2, 4, 4, 8}));
  // Frees the list's own storage; the items are locals of this test and are not the list's to
  // free.
  PtrListFree(&list);
  EXPECT_EQ(list.capacity, 0);
}

TEST_F(EngineTreeTest, ResetKeepsTheSettingsAndClearsCameraAndFlags) {
  auto* camera = Node<CameraNode>();
  NodeLink(camera, session.root);
  camera->viewportWidth = 320, camera->viewportHeight = 240;
  SessionSetCamera(&session, camera);
  EXPECT_EQ(session.viewportWidth, 320);
  session.lightModel = kLightClassic;
  session.defaultTextureFilter = 2;
  // Both flags are cleared first, so that finding them at 1 afterwards proves that the reset set
  // them.
  session.listsStale = session.checkMaterials = 0;
  SessionReset(&session);
  // The camera hung in the tree that the reset empties, so a pointer kept here would dangle.
  EXPECT_EQ(session.camera, nullptr);
  EXPECT_EQ(session.root->firstChild, nullptr);
  EXPECT_EQ(session.listsStale, 1);
  EXPECT_EQ(session.checkMaterials, 1);
  EXPECT_EQ(session.lightModel, kLightClassic);
  EXPECT_EQ(session.defaultTextureFilter, 2);
  EXPECT_EQ(session.viewportWidth, 320);
}

TEST_F(EngineTreeTest, NodeKindsTheirListsAndWhatTheyOwn) {
  auto* volume = new CollisionNode(&session, kVolumeBox);
  auto* sprite = Node<SpriteNode>();
  auto* sound = new SoundNode(&session, kSoundLinkedToH3d);
  auto* below = Node<SpriteNode>();
  for (SceneNode* n :
       {static_cast<SceneNode*>(volume), static_cast<SceneNode*>(sprite), static_cast<SceneNode*>(sound)})
    NodeLink(n, session.root);
  NodeLink(below, volume);
  EXPECT_EQ(volume->type, kTypeCollision);
  EXPECT_EQ(volume->kind, kVolumeBox);
  EXPECT_EQ(sound->type, kTypeSound);
  EXPECT_EQ(sound->flags, kSoundLinkedToH3d);
  EXPECT_EQ(sprite->type, kTypeSprite);
  EXPECT_EQ(sprite->texCoords[2].u, 1);
  EXPECT_EQ(sprite->texCoordsBis[3].v, 1);
  EXPECT_EQ(sprite->colorsBis[3].z, 1);
  EXPECT_EQ(sprite->clampBisT, 1);
  EXPECT_EQ(sprite->roll, 1);
  // A volume is left out of the lists, a sprite below it is not.
  auto* top = Node<ShellNode>();
  NodeLink(top, session.root);
  for (SceneNode* n :
       {static_cast<SceneNode*>(volume), static_cast<SceneNode*>(sprite), static_cast<SceneNode*>(sound)})
    NodeLink(n, top);
  SceneCollectRenderLists(session.root, top);
  // The two are the sprite itself and the one below the volume.
  EXPECT_EQ(session.root->sprites.count, 2);
  EXPECT_EQ(session.root->sounds.count, 1);

  // Sub-volumes, first shapes nested deep, are deleted with their volume.
  std::vector<uint32_t> slots;
  CollisionNode* tip = volume;
  for (int i = 0; i < 100000; i++) {
    // The chain grows through the first shapes, 100000 deep, with a leaf as second shape at each
    // step. Deleting it recursively could overflow the stack.
    tip->firstShape = new CollisionNode(&session, kVolumeSphere);
    tip->secondShape = new CollisionNode(&session, kVolumeNone);
    slots.push_back(tip->firstShape->slot);
    slots.push_back(tip->secondShape->slot);
    tip = tip->firstShape;
  }

  // A sprite counts its material; the same one again changes nothing.
  Material material(false);
  SpriteSetMaterial(sprite, &material);
  SpriteSetMaterial(sprite, &material);
  EXPECT_EQ(material.refCount, 1);
  SpriteSetMaterial(below, &material);
  SpriteSetMaterial(below, nullptr);
  EXPECT_EQ(material.refCount, 1);
  SessionReset(&session);
  EXPECT_EQ(material.refCount, 0);
  // Stops at the first slot still in use instead of reporting up to 200000 failures.
  for (uint32_t slot : slots) ASSERT_EQ(EngineObjectOfSlot(slot), nullptr);
}

TEST(PackedColors, BytesAndBack) {
  uint8_t r, g, b;
  // The top byte 0x7f is dropped on the way, so the colour comes back as 0x123456.
  ColorToBytes(0x7f123456, &r, &g, &b);
  EXPECT_EQ(BytesToColor(r, g, b), 0x123456);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(b, 0x56);
  // Just the low byte of each argument counts: 0x1ff and -1 both give 0xff, and 0x100 gives 0.
  EXPECT_EQ(BytesToColor(0x1ff, -1, 0x100), 0xffff00);
}

}  // namespace
