#include "render_space.h"

#include "conventions.h"
#include "engine/node_update.h"
#include "engine/world_matrix.h"

namespace {

int VecRender(Machine* m, bool floats) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  return args.AnswerBuilt([&] { return PushScriptVectorOf(m, node->renderPosition, floats); });
}

int MatrixRender(Machine* m, bool floats) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  return args.AnswerBuilt([&] { return PushMatrixTriples(m, node->renderMatrix, floats); });
}

}  // namespace

// Every node of the node's top-level tree placed in the node's own frame
// (its world turn and position undone, not its scale); other trees are
// left alone until a frame draws them.
int Native_M3calcMat(Machine* m) {
  Args args{m, 2};
  SceneNode* node = SessionSceneNode(m, args);
  if (node == nullptr) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  KMatrix world = NodeWorldMatrix(node);
  SceneNode* top = NodeTopLevel(node);
  SessionCollectRenderLists(s, top);
  float position[3] = {world.m[12], world.m[13], world.m[14]};
  world.SetTrans(0, 0, 0);
  SceneUpdateNodeMatrix(s->root, node, top, ViewMatrix(world.GetAnglesYXZ(), position), 1.0f, true);
  return args.Answer(IntValue(0));
}

int Native_M3getObjVecRender(Machine* m) { return VecRender(m, false); }
int Native_M3getObjVecRenderF(Machine* m) { return VecRender(m, true); }
int Native_M3getObjMatrixRender(Machine* m) { return MatrixRender(m, false); }
int Native_M3getObjMatrixRenderF(Machine* m) { return MatrixRender(m, true); }
