#include "animation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "conventions.h"
#include "engine/animation.h"

namespace {

constexpr int32_t kAnimTop = 4;
constexpr int32_t kAllFlags = -1;

AnimNode* AsAnim(TreeNode* n) { return n != nullptr && n->type == kTypeAnim ? static_cast<AnimNode*>(n) : nullptr; }

// A scene node of the session, null otherwise.
SceneNode* NodeOf(Machine* m, const Session3d* s, Value h3d) {
  SceneNode* n = SceneNodeFromH3d(m, h3d);
  return n != nullptr && n->session == s ? n : nullptr;
}

// Each node below the branch (not the branch itself).
template <typename Visit>
void EachDescendant(TreeNode* branch, Visit visit) {
  std::vector<TreeNode*> pending;
  for (TreeNode* c = branch->firstChild; c != nullptr; c = c->next) pending.push_back(c);
  while (!pending.empty()) {
    TreeNode* n = pending.back();
    pending.pop_back();
    visit(n);
    for (TreeNode* c = n->firstChild; c != nullptr; c = c->next) pending.push_back(c);
  }
}

// Every animation node below the branch drives its parent, whose stale
// local matrix is rebuilt first.
template <typename Sample>
void ApplyAnimTree(SceneNode* branch, Sample sample) {
  EachDescendant(branch, [&](TreeNode* n) {
    if (AnimNode* a = AsAnim(n)) {
      NodeTransform* target = &static_cast<SceneNode*>(n->parent)->transform;
      UpdateLocalMatrix(target);
      sample(a, target);
    }
  });
}

// The first node of the chain with the name, null for none.
TreeNode* Named(TreeNode* chain, const std::string& name) {
  for (TreeNode* n = chain; n != nullptr; n = n->next)
    if (n->name == name) return n;
  return nullptr;
}

// Walks the animation tree from the chain's first node against the target
// chain, node by node where the names match, in the order of a depth-first
// walk (a node's branch before its next sibling); -1 for no first node.
int32_t ApplyAnimByName(TreeNode* source, TreeNode* targets, float t, int32_t flags) {
  if (source == nullptr) return -1;
  std::vector<std::pair<TreeNode*, TreeNode*>> pending{{source, targets}};
  while (!pending.empty()) {
    auto [a, within] = pending.back();
    pending.pop_back();
    if (a == nullptr) continue;
    pending.emplace_back(a->next, within);
    TreeNode* found = Named(within, a->name);
    if (found == nullptr) continue;  // the branch is skipped
    if (AnimNode* anim = AsAnim(a)) AnimSample(anim, &static_cast<SceneNode*>(found)->transform, t, flags);
    if (a->firstChild != nullptr) pending.emplace_back(a->firstChild, found->firstChild);
  }
  return 0;
}

// The rotation a transform holds, from its angles (its local matrix's
// rotation, also while that is stale or its scale is 0).
KQuat CurrentRotation(const NodeTransform* t) {
  KVector3 radians(t->angles[0] * kDegreesToRadians, t->angles[1] * kDegreesToRadians,
                   t->angles[2] * kDegreesToRadians);
  return RotationMatrixYXZ(radians).GetQuat();
}

// Two animations mixed into one transform; a track without keys mixes the
// transform's own value.
void AnimBlendPair(const AnimNode* a, const AnimNode* b, NodeTransform* target, float ta, float tb, float blend,
                   int32_t flags) {
  if (!AnimAccepts(a, ta) || !AnimAccepts(b, tb)) return;
  if ((flags & kAnimPosition) != 0) {
    KVector3 own(target->position[0], target->position[1], target->position[2]), pa = own, pb = own;
    AnimPositionAt(a, ta, &pa);
    AnimPositionAt(b, tb, &pb);
    target->position[0] = (1 - blend) * pa.x + blend * pb.x;
    target->position[1] = (1 - blend) * pa.y + blend * pb.y;
    target->position[2] = (1 - blend) * pa.z + blend * pb.z;
    target->dirty = 1;
  }
  if ((flags & kAnimAngles) != 0) {
    KQuat own = CurrentRotation(target), qa = own, qb = own;
    AnimRotationAt(a, ta, &qa);
    AnimRotationAt(b, tb, &qb);
    AnimWriteRotation(target, QuatSlerp(qa, qb, blend));
  }
}

// Three trees walked together, in the same order: each node of A with its
// namesakes among B's and the target's siblings at the same place; -1 for
// no first node of A.
int32_t ApplyAnimPairByName(TreeNode* a, TreeNode* bChain, TreeNode* targets, float ta, float tb, float blend,
                            int32_t flags) {
  if (a == nullptr) return -1;
  struct Chains {
    TreeNode *a, *b, *targets;
  };
  std::vector<Chains> pending{{a, bChain, targets}};
  while (!pending.empty()) {
    Chains c = pending.back();
    pending.pop_back();
    if (c.a == nullptr) continue;
    pending.push_back({c.a->next, c.b, c.targets});
    TreeNode* partner = Named(c.b, c.a->name);
    TreeNode* target = partner != nullptr ? Named(c.targets, c.a->name) : nullptr;
    if (target == nullptr) continue;
    if (AsAnim(c.a) != nullptr && AsAnim(partner) != nullptr)
      AnimBlendPair(AsAnim(c.a), AsAnim(partner), &static_cast<SceneNode*>(target)->transform, ta, tb, blend, flags);
    if (c.a->firstChild != nullptr && partner->firstChild != nullptr)
      pending.push_back({c.a->firstChild, partner->firstChild, target->firstChild});
  }
  return 0;
}

float Time(const Args& args, int32_t i, bool floats) {
  return floats ? ValueToFloat(args[i]) : static_cast<float>(args.Int(i));
}

// The integer blend's low byte over 255 (nil reads as 255); a float blend
// as it is, nil as the integer form's.
float Blend(const Args& args, int32_t i, bool floats) {
  if (floats && !args.Nil(i)) return ValueToFloat(args[i]);
  return static_cast<float>(args.Int(i) & 255) * kOneOver255;
}

int SetKey(Machine* m, bool floats) {
  Args args{m, 3};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* branch = NodeOf(m, s, args[1]);
  if (branch == nullptr || args.Nil(2)) return args.Answer(kNil);
  const float t = Time(args, 2, floats);
  ApplyAnimTree(branch, [t](const AnimNode* a, NodeTransform* target) { AnimSample(a, target, t, kAllFlags); });
  return args.Answer(IntValue(0));
}

int SetKey2(Machine* m, bool floats) {
  Args args{m, 5};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* branch = NodeOf(m, s, args[1]);
  if (branch == nullptr || args.Nil(2) || args.Nil(3)) return args.Answer(kNil);
  const float t1 = Time(args, 2, floats), t2 = Time(args, 3, floats), blend = Blend(args, 4, floats);
  ApplyAnimTree(
      branch, [=](const AnimNode* a, NodeTransform* target) { AnimSampleBlend(a, target, t1, t2, blend, kAllFlags); });
  return args.Answer(IntValue(0));
}

int ApplyKey(Machine* m, bool floats) {
  Args args{m, 5};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* anim = NodeOf(m, s, args[1]);
  SceneNode* target = NodeOf(m, s, args[2]);
  if (anim == nullptr || target == nullptr || args.Nil(3)) return args.Answer(kNil);
  const float t = Time(args, 3, floats);
  const int32_t flags = args.Int(4);  // nil reads as -1: everything
  if ((flags & kAnimTop) != 0 && AsAnim(anim) != nullptr) AnimSample(AsAnim(anim), &target->transform, t, flags);
  return args.Answer(IntValue(ApplyAnimByName(anim->firstChild, target->firstChild, t, flags)));
}

int ApplyKey2(Machine* m, bool floats) {
  Args args{m, 8};
  Session3d* s = SessionFromS3d(m, args[0]);
  SceneNode* a = NodeOf(m, s, args[1]);
  SceneNode* b = NodeOf(m, s, args[2]);
  SceneNode* target = NodeOf(m, s, args[3]);
  if (a == nullptr || b == nullptr || target == nullptr || args.Nil(4) || args.Nil(5)) return args.Answer(kNil);
  const float ta = Time(args, 4, floats), tb = Time(args, 5, floats), blend = Blend(args, 6, floats);
  const int32_t flags = args.Int(7);
  if ((flags & kAnimTop) != 0 && AsAnim(a) != nullptr && AsAnim(b) != nullptr)
    AnimBlendPair(AsAnim(a), AsAnim(b), &target->transform, ta, tb, blend, flags);
  return args.Answer(
      IntValue(ApplyAnimPairByName(a->firstChild, b->firstChild, target->firstChild, ta, tb, blend, flags)));
}

}  // namespace

int Native_M3setAnimKey(Machine* m) { return SetKey(m, false); }
int Native_M3setAnimKeyF(Machine* m) { return SetKey(m, true); }
int Native_M3setAnimKey2(Machine* m) { return SetKey2(m, false); }
int Native_M3setAnimKey2F(Machine* m) { return SetKey2(m, true); }
int Native_M3applyAnimKey(Machine* m) { return ApplyKey(m, false); }
int Native_M3applyAnimKeyF(Machine* m) { return ApplyKey(m, true); }
int Native_M3applyAnimKey2(Machine* m) { return ApplyKey2(m, false); }
int Native_M3applyAnimKey2F(Machine* m) { return ApplyKey2(m, true); }

int Native_M3getAnimLength(Machine* m) {
  Args args{m, 2};
  SceneNode* branch = NodeOf(m, SessionFromS3d(m, args[0]), args[1]);
  if (branch == nullptr) return args.Answer(kNil);
  int32_t best = AsAnim(branch) != nullptr ? std::max(AsAnim(branch)->length, 0) : 0;
  EachDescendant(branch, [&best](TreeNode* n) {
    if (AnimNode* a = AsAnim(n)) best = std::max(best, a->length);
  });
  return args.Answer(IntValue(best));
}
