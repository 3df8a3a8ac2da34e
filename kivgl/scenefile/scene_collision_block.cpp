// The "coll" block: a collision node of no kind holding up to two collision
// shapes, each a sphere or a box with up to two sub-shapes of its own.
#include <new>

#include "engine/node_kinds.h"
#include "scene_blocks.h"

namespace {

// Reads a collision node and its tree of shapes. SceneLoadColl makes the node, links it under the
// parent, applies the header and reads one shape, or two parted by "|". A shape goes through
// LoadShapeInto, LoadColNode, LoadDataLines and LoadCollRec, and the last calls LoadShapeInto
// again for sub-shapes. They all share the current line in ctx: a reader starts on a line already
// read and leaves the first line it did not use to its caller.
constexpr const char* kCollEnd = "unexpected end of file - M3DloadColl in BaseNode : %s\n";
constexpr const char* kRecEnd = "unexpected end of file - M3DloadCollRec\n";
constexpr const char* kRecEndResult = "unexpected end of file - M3DloadCollRec";

bool LineIs(const SceneReadContext* ctx, const char* word) { return ctx->tokenCount == 1 && TokenIs(ctx, 0, word); }

int LoadColNode(Session3d* s, SceneReadContext* ctx, CollisionNode* shape, float unit);

// A new empty shape in the slot, read from the current line.
int LoadShapeInto(Session3d* s, SceneReadContext* ctx, CollisionNode** slot, float unit) {
  // The shape goes into the slot before its lines are read, so after a failed read it can still be
  // reached from its owner; nothing here deletes it.
  auto* shape = new (std::nothrow) CollisionNode(s, kVolumeNone);
  if (shape == nullptr) return -1;
  *slot = shape;
  return LoadColNode(s, ctx, shape, unit);
}

// "(" shape ["|" shape] ")" after a shape's data lines; 0 at once without
// "(". Nesting is bounded like the blocks.
int LoadCollRec(Session3d* s, SceneReadContext* ctx, CollisionNode* shape, float unit) {
  if (!LineIs(ctx, "(")) return 0;
  SceneReaderState& state = ReaderState();
  if (state.blockDepth >= kSceneMaxBlockDepth)
    return SceneReport("shapes nested too deep - M3DloadCollRec\n", "", "shapes nested too deep");
  state.blockDepth++;
  // Between the increment and the decrement of blockDepth the result is collected in r instead of
  // returned, so the shared depth comes back to its old value on failure too.
  int r = -1;
  if (SceneNext(ctx, kRecEnd, "", kRecEndResult) && LoadShapeInto(s, ctx, &shape->firstShape, unit) == 0) {
    if (LineIs(ctx, "|")) {
      if (SceneNext(ctx, kRecEnd, "", kRecEndResult)) r = LoadShapeInto(s, ctx, &shape->secondShape, unit);
    } else {
      // With one sub-shape secondShape stays as the constructor left it.
      r = 0;
    }
  }
  state.blockDepth--;
  if (r != 0) return -1;
  if (!LineIs(ctx, ")")) return SceneReport(") expected - M3DloadCollRec\n", "", ") expected ");
  // Steps over ")" so that the caller sees the line after the group.
  return SceneNext(ctx, kRecEnd, "", kRecEndResult) ? 0 : -1;
}

// Data lines of one token count, each applied; the first other line goes on
// to the sub-shapes.
template <class Apply>
int LoadDataLines(Session3d* s, SceneReadContext* ctx, CollisionNode* shape, float unit, int32_t count,
                  const char* endLog, const char* endResult, Apply apply) {
  for (;;) {
    if (!SceneNext(ctx, endLog, "", endResult)) return -1;
    // The token count alone tells data from the rest. A repeated data line overwrites the one
    // before: two four-token lines after "Sph" leave the second's centre and radius. With no data
    // line the shape keeps kVolumeNone but may still have sub-shapes.
    if (ctx->tokenCount != count) return LoadCollRec(s, ctx, shape, unit);
    apply();
  }
}

int LoadColNode(Session3d* s, SceneReadContext* ctx, CollisionNode* shape, float unit) {
  // A line of several tokens, such as the head of a child block, is no shape: it stays current and
  // the empty shape counts as success. A lone word must be one of the three keywords, so even "}"
  // is reported here.
  if (ctx->tokenCount != 1) return 0;
  if (TokenIs(ctx, 0, "Sph"))
    return LoadDataLines(s, ctx, shape, unit, 4, "unexpected end of file - M3DloadColSph \n",
                         "unexpected end of file - M3DloadColSph", [&] {
                           ScenePosition(ctx, 0, unit, shape->centre);
                           // The radius is a length like the centre: 250 with unit 100 gives 2.5.
                           shape->radius = SceneReal(ctx->tokens[3]) / unit;
                           shape->kind = kVolumeSphere;
                         });
  if (TokenIs(ctx, 0, "Obb"))
    return LoadDataLines(s, ctx, shape, unit, 12, "unexpected end of file - M3DloadColObb \n",
                         "unexpected end of file - M3DloadColObb", [&] {
                           ScenePosition(ctx, 0, unit, shape->centre);
                           // The axes take tokens 3 to 5, 6 to 8 and 9 to 11. ScenePosition scales
                           // them and negates Z just as it does for the centre, which keeps both
                           // in one coordinate system.
                           for (int32_t i = 0; i < 3; i++) ScenePosition(ctx, 3 + 3 * i, unit, shape->halfAxes[i]);
                           shape->kind = kVolumeBox;
                         });
  // Triangle lines are read past and not kept, so the shape stays kVolumeNone.
  if (TokenIs(ctx, 0, "Tri"))
    return LoadDataLines(s, ctx, shape, unit, 12, "unexpected end of file - M3DloadColTri \n",
                         "unexpected end of file - M3DloadColTri", [] {});
  return SceneReport("unexpected end of file - M3DloadColNode \n", "", "empty collision node - M3DloadColNode");
}

}  // namespace

int SceneLoadColl(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  auto* node = SceneCreate<CollisionNode>("M3DloadColl", ctx->tokens[1], s, kVolumeNone);
  if (node == nullptr) return -1;
  NodeLink(node, parent);
  EngineObjectSetName(node, ctx->tokens[1]);
  SceneMakeHandle(node, kHandleNode);
  // Reports of this block name the parent, not the node being read.
  const std::string& name = parent->name;
  if (!SceneNext(ctx, kCollEnd, name, "unexpected end of file - M3DloadColl")) return -1;
  // SceneApplyHeader reads tokens 3 to 5 unchecked, so six tokens must be there first.
  if (ctx->tokenCount < 6) return SceneReport(kCollEnd, name, "position expected - M3DloadColl");
  // With false the range tokens of the header are ignored.
  SceneApplyHeader(ctx, node, unit, false);
  if (!SceneNext(ctx, kCollEnd, name, "unexpected end of file - M3DloadColl")) return -1;
  if (LoadShapeInto(s, ctx, &node->firstShape, unit) != 0) return -1;
  if (LineIs(ctx, "|")) {
    if (!SceneNext(ctx, kCollEnd, name, kRecEndResult)) return -1;
    if (LoadShapeInto(s, ctx, &node->secondShape, unit) != 0) return -1;
  }
  // The children start on the line that ended the shapes, so no line is read in between.
  if (SceneRecursChildren(s, ctx, node, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport("} expected - M3DloadColl in BaseNode : %s\n", name, "} expected - M3DloadColl");
}
