/*
 * Gathers the scene writer's pieces on the VM stack and folds them into one string whenever they
 * pass the limit, so the stack in use stays bounded however long the text grows. The first error
 * sticks and stops further pushes.
 */
#include "scene_save.h"

namespace {

constexpr int32_t kPiecesPerJoin = 256;

// Replaces the pending pieces by their concatenation.
int Join(SceneTextCollector* c) {
  MachineInterface* k = KivKernel();
  if (MakeListOfTop(c->m, c->pending) != 0) return -1;
  int r = k->strcatn(c->m);
  if (r != 0) return r;
  // The joined string stays on the stack as the first pending piece, so the next join comes 256
  // pieces later.
  c->pending = 1;
  return 0;
}

}  // namespace

int CollectSceneText(const char* piece, void* collector) {
  auto* c = static_cast<SceneTextCollector*>(collector);
  if (c->error != 0) return c->error;
  if (piece != nullptr) {
    int r = KivKernel()->Mpushstrblox(c->m, piece);
    if (r != 0) return c->error = r;
    if (++c->pending <= kPiecesPerJoin) return 0;
  }
  return c->error = Join(c);
}

int Native_M3save(Machine* m) {
  Args args{m, 3};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* node = s != nullptr ? SceneNodeFromH3d(m, args[1]) : nullptr;
  if (node == nullptr) return args.Answer(kNil);
  int32_t mode = args.Int(2);
  return AnswerSceneText(args, m, [&](const SceneWriteSink& sink) { SceneSaveTree(s, sink, node, true, mode); });
}
