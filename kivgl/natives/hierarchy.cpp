#include "hierarchy.h"

#include "conventions.h"
#include "engine/camera.h"
#include "engine/world_matrix.h"

namespace {

// Whether the candidate is the node or one of its ancestors.
bool IsAncestorOrSelf(const SceneNode* candidate, SceneNode* node) {
  for (SceneNode* n = node; n != nullptr; n = SceneParent(n))
    if (n == candidate) return true;
  return false;
}

// The answer of a native of (session, node) that names another node: the
// one `pick` finds, by its handle.
int AnswerRelative(Machine* m, TreeNode* (*pick)(SceneNode* node)) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  return args.Answer(node != nullptr ? HandleOfNode(m, args[0], pick(node)) : kNil);
}

}  // namespace

int Native_M3objName(Machine* m) {
  Args args{m, 2};
  if (args.Nil(0) || SessionFromS3d(m, args[0]) == nullptr) return args.Answer(kNil);
  EngineObject* o = args.Nil(1) ? nullptr : ObjectFromH3d(m, args[1]);
  return args.AnswerBuilt([&] { return KivKernel()->Mpushstrblox(m, o != nullptr ? o->name.c_str() : nullptr); });
}

int Native_M3renameObj(Machine* m) {
  Args args{m, 3};
  if (args.Nil(0) || args.Nil(1) || args.Nil(2) || SessionFromS3d(m, args[0]) == nullptr) return args.Answer(kNil);
  EngineObject* o = ObjectFromH3d(m, args[1]);
  if (o == nullptr) return args.Answer(kNil);
  EngineObjectSetName(o, KivKernel()->StringData(m, RefBlock(args[2])));
  return args.Answer(IntValue(0));
}

int Native_M3getFather(Machine* m) {
  return AnswerRelative(m, [](SceneNode* n) -> TreeNode* { return SceneParent(n); });
}

int Native_M3getFirstSon(Machine* m) {
  return AnswerRelative(m, [](SceneNode* n) { return n->firstChild; });
}

// Top-level nodes have no brother here: the list of top-level nodes has them.
int Native_M3getBrother(Machine* m) {
  return AnswerRelative(m, [](SceneNode* n) { return SceneParent(n) != nullptr ? n->next : nullptr; });
}

int Native_M3bigFather(Machine* m) {
  return AnswerRelative(m, [](SceneNode* n) -> TreeNode* { return NodeTopLevel(n); });
}

// A node is its own father here.
int Native_M3isFather(Machine* m) {
  Args args{m, 3};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  SceneNode* candidate = args.Nil(2) ? nullptr : SceneNodeFromH3d(m, args[2]);
  return args.Answer(IntValue(candidate != nullptr && IsAncestorOrSelf(candidate, node) ? 1 : 0));
}

// The local transform stays: it now applies relative to the root.
int Native_M3unLink(Machine* m) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  if (node->parent != s->root) NodeLink(node, s->root);
  s->listsStale = 1;
  return args.Answer(IntValue(0));
}

// A node goes under none of its descendants, nor into another session's
// tree, whose deletion would take it and its handle along unseen.
int Native_M3link(Machine* m) {
  Args args{m, 3};
  SceneNode* node = SessionSceneNode(m, args);
  SceneNode* parent = node != nullptr && !args.Nil(2) ? SceneNodeFromH3d(m, args[2]) : nullptr;
  if (parent == nullptr || parent->session != node->session || IsAncestorOrSelf(node, parent)) return args.Answer(kNil);
  NodeLink(node, parent);
  node->session->listsStale = 1;
  return args.Answer(IntValue(0));
}

int Native_M3listOfBigFathers(Machine* m) {
  Args args{m, 1};
  Session3d* s = args.Nil(0) ? nullptr : SessionFromS3d(m, args[0]);
  if (s == nullptr || s->root->firstChild == nullptr) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  return args.AnswerBuilt([&] {
    int32_t n = 0;
    for (TreeNode* c = s->root->firstChild; c != nullptr; c = c->next, n++)
      if (k->StackPush(m, HandleOfNode(m, k->StackPeek(m, n), c)) != 0) return -1;
    return MakeListOfTop(m, n);
  });
}

int Native_M3getObjType(Machine* m) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  int32_t kind = node->type;
  if (kind == kTypeLight && static_cast<LightNode*>(node)->plainLight != 1) kind = 50;
  // A sound node is the listener's when the session listens through it.
  if (kind == kTypeSound) kind = node->session->listener == node ? 55 : 60;
  return args.Answer(IntValue(kind));
}
