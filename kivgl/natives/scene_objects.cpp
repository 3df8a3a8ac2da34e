/*
 * Turns script handles into nodes of a session's tree, and grows, cuts or searches that tree below
 * its root. Both loads hand the scene reader the same set of hooks, through which it makes handles
 * in the S3d's tables, opens includes, finds files and logs. The S3d is therefore looked up on the
 * VM stack again for each handle made. Natives that change the tree raise the session's stale
 * flags before they answer, and a delete first lets go of the camera and listener it would take
 * along.
 */
#include "scene_objects.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conventions.h"
#include "engine/camera.h"
#include "handles.h"
#include "scenefile/scene_reader.h"

namespace {

// One value for both loads and for shells made by script, so that the two kinds of node agree on
// their unit.
constexpr float kSceneUnit = 100.0f;

// The reader's view of the machine: the S3d stays an argument on the stack,
// so its tables are read again after each allocation may have moved them.
struct LoadContext {
  Machine* m;
  int32_t s3dDepth;  // of the S3d argument below the top the load began with
  // StackGetTop when the load began, the fixed point from which S3dOf finds the argument again.
  int32_t top;
};

Value S3dOf(const LoadContext* c) {
  MachineInterface* k = KivKernel();
  // StackGetTop falls as values are pushed, so the difference is what the load has pushed so far.
  // Begun at 100 with depth 2 and now at 97, the S3d is 5 below the top.
  return k->StackPeek(c->m, c->top - k->StackGetTop(c->m) + c->s3dDepth);
}

// A kind that is neither node nor material lands in the texture table, so a new kind needs a
// branch of its own here.
void MakeHandle(void* context, EngineObject* object, SceneHandleKind kind) {
  auto* c = static_cast<LoadContext*>(context);
  Value s3d = S3dOf(c);
  if (kind == kHandleNode)
    MakeH3dHandle(c->m, object, S3dTable(c->m, s3d, S3dNodes));
  else
    MakeResourceHandle(c->m, object, S3dTable(c->m, s3d, kind == kHandleMaterial ? S3dMaterials : S3dTextures));
}

FILE* OpenInclude(void*, const char* name) {
  std::string path;
  return PartitionPath(name, &path) ? std::fopen(path.c_str(), "rb") : nullptr;
}

bool FindFile(void*, const char* name, std::string* path) { return PartitionPath(name, path); }

void Log(void*, const char* format, const char* argument) { KivKernel()->LogPrintf(LogInfo, format, argument); }

// The hooks keep a bare pointer to the context, which must outlive the load; both callers hold it
// in a local across the call.
SceneLoadHooks Hooks(LoadContext* c) {
  SceneLoadHooks h;
  h.context = c;
  h.makeHandle = MakeHandle;
  h.openInclude = OpenInclude;
  h.findFile = FindFile;
  h.log = Log;
  return h;
}

// The parent of a load: the root for nil, else a node of the same session.
TreeNode* LoadParent(Machine* m, Session3d* s, Value h3d) {
  if (h3d == kNil) return s->root;
  SceneNode* node = SceneNodeFromH3d(m, h3d);
  // A node of another session is refused like a handle without a node, and the load then answers
  // nil without reading the scene.
  return node != nullptr && node->session == s ? node : nullptr;
}

void MarkLoaded(Session3d* s) { s->listsStale = s->checkMaterials = s->materialsChanged = s->topologiesChanged = 1; }

// Whether the node is the subtree's top or below it.
bool InSubtree(const TreeNode* node, const TreeNode* top) {
  // Climbs the parents, so the cost is the node's depth and not the size of the subtree. A node is
  // in its own subtree.
  for (const TreeNode* n = node; n != nullptr; n = n->parent)
    if (n == top) return true;
  return false;
}

}  // namespace

int Native_KTest(Machine* m) { return Args{m, 1}.Answer(Args{m, 1}[0]); }

int Native_M3isValidObj(Machine* m) {
  Args args{m, 2};
  MachineInterface* k = KivKernel();
  // The tests run from the S3d to the object and the first that matches decides: 4 for a nil S3d,
  // 3 for one whose word 0 is zero, then 2 and 1 for the same two states of the object, 0 when
  // none applies. With both arguments nil the answer is 4.
  int32_t state = 0;
  if (args.Nil(0))
    state = 4;
  else if (k->BlockGetField(m, RefBlock(args[0]), 0) == 0)
    state = 3;
  else if (args.Nil(1))
    state = 2;
  else if (k->BlockGetField(m, RefBlock(args[1]), 0) == 0)
    state = 1;
  return args.Answer(IntValue(state));
}

int Native_M3load(Machine* m) {
  Args args{m, 3};
  MachineInterface* k = KivKernel();
  Session3d* s = SessionFromS3d(m, args[0]);
  if (args.Nil(1) || s == nullptr) return args.Answer(kNil);
  std::string name = k->StringData(m, RefBlock(args[1]));
  k->LogPrintf(LogInfo, "--- Begin loading 3d file : %s\n", name.c_str());
  std::string path;
  if (!PartitionPath(name.c_str(), &path)) return args.Answer(kNil);
  k->LogPrintf(LogInfo, "-> %s\n", path.c_str());
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return args.Answer(kNil);
  // Looked up with the file already open, so a refused parent must not return here: it skips the
  // load and still reaches the fclose.
  TreeNode* parent = LoadParent(m, s, args[2]);
  Value result = kNil;
  if (parent != nullptr) {
    // The last of the three arguments is on top, which puts the S3d, argument 0, at depth 2.
    LoadContext c{m, 2, k->StackGetTop(m)};
    result = IntValue(SceneLoadFromFile(s, f, parent, kSceneUnit, Hooks(&c)));
  }
  std::fclose(f);
  k->LogPrintf(LogInfo, "--- End loading 3d file \n");
  MarkLoaded(s);
  return args.Answer(result);
}

int Native_M3loadString(Machine* m) {
  Args args{m, 3};
  MachineInterface* k = KivKernel();
  Session3d* s = SessionFromS3d(m, args[0]);
  if (args.Nil(1) || s == nullptr) return args.Answer(kNil);
  TreeNode* parent = LoadParent(m, s, args[2]);
  Value result = kNil;
  if (parent != nullptr) {
    // The text is copied: handles made during the load may move its block.
    std::string text = k->StringData(m, RefBlock(args[1]));
    LoadContext c{m, 2, k->StackGetTop(m)};
    result = IntValue(SceneLoadFromString(s, text.c_str(), parent, kSceneUnit, Hooks(&c)));
  }
  MarkLoaded(s);
  return args.Answer(result);
}

int Native_M3createShell(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  auto* shell = new (std::nothrow) ShellNode(s);
  if (shell == nullptr) return args.Answer(kNil);
  // A slot of 0 is taken as a failed construction. The shell is neither linked nor known by a
  // handle yet, so deleting it is enough.
  if (shell->slot == 0) {
    delete shell;
    return args.Answer(kNil);
  }
  EngineObjectSetName(shell, "");
  NodeLink(shell, s->root);
  UpdateLocalMatrix(&shell->transform);
  shell->transform.unit = kSceneUnit;
  int32_t handle = MakeH3dHandle(m, shell, S3dTable(m, args[0], S3dNodes));
  s->listsStale = 1;
  return args.Answer(handle >= 0 ? RefValue(handle) : kNil);
}

int Native_M3delObj(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  // Scene nodes only: a topology or a particle handle is refused.
  SceneNode* node = SceneNodeFromH3d(m, args[1]);
  if (node == nullptr || node->session != s) return args.Answer(kNil);
  // Must come before the delete, which would leave both pointers dangling and the parents
  // InSubtree climbs freed. Deleting a group above the camera clears it just as deleting the
  // camera does.
  if (s->camera != nullptr && InSubtree(s->camera, node)) s->camera = nullptr;
  if (s->listener != nullptr && InSubtree(s->listener, node)) s->listener = nullptr;
  int32_t table = S3dTable(m, args[0], S3dNodes);
  DeleteNodeAndHandles(m, table, node);
  DropObjectHandle(m, table, RefBlock(args[1]));
  s->listsStale = 1;
  return args.Answer(IntValue(0));
}

int Native_M3getObj(Machine* m) {
  Args args{m, 2};
  MachineInterface* k = KivKernel();
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  std::string name = k->StringData(m, RefBlock(args[1]));
  SceneNode* found = nullptr;
  std::vector<TreeNode*> pending;
  // Starts from the root's children, so the root itself is never found by name.
  for (TreeNode* c = s->root->firstChild; c != nullptr; c = c->next) pending.push_back(c);
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    // Of several nodes with the name the highest id wins, whatever the order of the walk: ids 3, 8
    // and 5 give 8.
    if (n->name == name && (found == nullptr || n->id > found->id)) found = static_cast<SceneNode*>(n);
    for (TreeNode* c = n->firstChild; c != nullptr; c = c->next) pending.push_back(c);
  }
  return args.Answer(HandleOfNode(m, args[0], found));
}
