// The "anim" block: an animation node with its length and its position and
// rotation keys, then child blocks.
#include <algorithm>

#include "engine/animation.h"
#include "scene_blocks.h"

namespace {

const char kEnd[] = "unexpected end of file - M3DloadAnim in Anim : %s\n";
const char kEndResult[] = "unexpected end of file - M3DloadAnim";

// Keys of 4 tokens (time, x, y, z) from token 1.
void PositionKeys(const SceneReadContext* ctx, AnimNode* anim, int32_t count, float unit) {
  for (int32_t k = 0; k < count; k++) {
    int32_t at = 1 + 4 * k;
    float p[3];
    ScenePosition(ctx, at + 1, unit, p);
    AnimAddPositionKey(anim, SceneInt(SceneToken(ctx, at)), KVector3(p[0], p[1], p[2]));
  }
}

// Keys of 5 tokens (time, q0, q1, q2, q3) from token 1; the file's first
// two components are negated.
void RotationKeys(const SceneReadContext* ctx, AnimNode* anim, int32_t count) {
  for (int32_t k = 0; k < count; k++) {
    int32_t at = 1 + 5 * k;
    KQuat q;
    q.SetCoord(-SceneReal(SceneToken(ctx, at + 1)), -SceneReal(SceneToken(ctx, at + 2)),
               SceneReal(SceneToken(ctx, at + 3)), SceneReal(SceneToken(ctx, at + 4)));
    AnimAddRotationKey(anim, SceneInt(SceneToken(ctx, at)), q);
  }
}

}  // namespace

int SceneLoadAnim(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  auto* anim = SceneCreate<AnimNode>("M3DloadAnim", ctx->tokens[1], s);
  if (anim == nullptr) return -1;
  EngineObjectSetName(anim, ctx->tokens[1]);
  NodeLink(anim, parent);
  SceneMakeHandle(anim, kHandleNode);
  const std::string& name = anim->name;
  if (!SceneNext(ctx, kEnd, name, kEndResult)) return -1;
  // A header line is skipped: the node keeps its default transform.
  if (ctx->tokenCount >= 6 && !SceneNext(ctx, kEnd, name, kEndResult)) return -1;
  if (ctx->tokenCount < 2 || !TokenIs(ctx, 0, "length"))
    return SceneReport("animation length expected - M3DloadAnim in Anim : %s\n", name,
                       "animation length expected - M3DloadAnim");
  anim->length = std::max(anim->length, SceneInt(ctx->tokens[1]));
  // Key lines up to the first child block or the closing line; the length
  // line itself and later ones are ignored as unknown key lines.
  for (;;) {
    if (ctx->tokenCount >= 3 && TokenIs(ctx, 2, "{")) break;
    const int32_t n = ctx->tokenCount - 1;
    if (TokenIs(ctx, 0, "position") && n % 4 == 0)
      PositionKeys(ctx, anim, n / 4, unit);
    else if (TokenIs(ctx, 0, "rotation") && n % 5 == 0)
      RotationKeys(ctx, anim, n / 5);
    if (!SceneNext(ctx, kEnd, name, kEndResult)) return -1;
    if (TokenIs(ctx, 0, "}")) break;
  }
  if (SceneRecursChildren(s, ctx, anim, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadAnim in Anim : %s\n", name, "} expected - M3DloadAnim");
}
