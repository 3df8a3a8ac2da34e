// The node header line and the camera, shell, light and colorlight blocks.
#include <strings.h>
#include <cmath>
#include <cstring>

#include "engine/camera.h"
#include "engine/material.h"
#include "scene_blocks.h"

// Turns camera, shell and light blocks into nodes, and reads the header line that other blocks use
// too. A loader makes its node, has Begin link and name it and apply the header, reads its own
// value lines, and ends in Finish for the children and the closing "}". A NodeBlock carries the
// texts in which the blocks differ. The coordinate and range rules here also reach the collision,
// mesh and particle readers. For RANGE_INFINITY the caller names the result: 0 for the near range,
// -10 for the far one.
float SceneRange(const char* token, float infinity) {
  return std::strcmp(token, "RANGE_INFINITY") == 0 ? infinity : SceneReal(token);
}

namespace {

// Doubled half sizes saturate like every integer of a scene text.
int32_t Doubled(int32_t v) {
  // Doubled in 64 bits, because the 32-bit product could overflow before the test: 1200000000
  // gives 2400000000 and is cut to 2147483647.
  int64_t d = int64_t{v} * 2;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(d);
}

struct NodeBlock {
  const char* reader;     // in the log lines
  const char* kind;       // "Camera", "Shell", "Light"
  const char* endResult;  // result text at the end of the input
  const char* closeResult;
  const char* positionResult;
};

// Leaves "%s" in the text for the node's name. For a camera, "position expected" becomes "position
// expected - M3DloadCam in Camera : %s" and a line end.
std::string Line(const NodeBlock& b, const char* what) {
  return std::string(what) + " - " + b.reader + " in " + b.kind + " : %s\n";
}

// Links, names and gives the handle, then reads the header line.
int Begin(SceneReadContext* ctx, SceneNode* node, TreeNode* parent, float unit, const NodeBlock& b) {
  NodeLink(node, parent);
  // The name is a token of the block's first line, so it must be taken before SceneNext moves on.
  EngineObjectSetName(node, ctx->tokens[1]);
  SceneMakeHandle(node, kHandleNode);
  if (!SceneNext(ctx, Line(b, "unexpected end of file").c_str(), node->name, b.endResult)) return -1;
  // Guards the unchecked reads of tokens 3 to 5 in SceneApplyHeader.
  if (ctx->tokenCount < 6) return SceneReport(Line(b, "position expected").c_str(), node->name, b.positionResult);
  SceneApplyHeader(ctx, node, unit, true);
  return 0;
}

// Reads the child blocks from the next line and the closing "}".
int Finish(Session3d* s, SceneReadContext* ctx, SceneNode* node, float unit, const NodeBlock& b,
           const char* endResult) {
  if (!SceneNext(ctx, Line(b, "unexpected end of file").c_str(), node->name, endResult)) return -1;
  if (SceneRecursChildren(s, ctx, node, unit) != 0) return -1;
  if (TokenIs(ctx, 0, "}")) return 0;
  return SceneReport(Line(b, "} expected").c_str(), node->name, b.closeResult);
}

void KindWord(LightNode* light, const char* word) {
  // The place in the table is the stored kind, from 0 for ambient to 3 for spot, so the order must
  // not change. Case is ignored, and an unknown word leaves the kind as it was.
  const char* const kinds[] = {"ambient", "para", "omni", "spot"};
  for (int32_t k = 0; k < 4; k++)
    if (strcasecmp(word, kinds[k]) == 0) light->kind = k;
}

// The colour's channels with alpha 1; the intensity (r + g + b) x 64 / 3.
int32_t ColorOf(const char* token, float out[4]) {
  ColorChannels(SceneColor(token), out);
  out[3] = 1.0f;
  return LightColorIntensity(out);
}

void PlainKindLine(const SceneReadContext* ctx, LightNode* light, float unit) {
  KindWord(light, ctx->tokens[0]);
  if (ctx->tokenCount >= 2) {
    // One token fills two fields: the grey colour used as a float array and the integer as
    // written.
    LightGreyColor(SceneReal(ctx->tokens[1]), light->ambient);
    light->intensity1 = SceneInt(ctx->tokens[1]);
  }
  if (ctx->tokenCount >= 3) {
    LightGreyColor(SceneReal(ctx->tokens[2]), light->diffuse);
    light->intensity2 = SceneInt(ctx->tokens[2]);
  }
  if (ctx->tokenCount >= 4) {
    // range is scaled to scene units while rangeValue keeps the written number: 500 with unit 100
    // gives 5 and 500.
    light->range = SceneReal(ctx->tokens[3]) / unit;
    light->rangeValue = SceneInt(ctx->tokens[3]);
  }
}

void ColorKindLine(const SceneReadContext* ctx, LightNode* light) {
  KindWord(light, ctx->tokens[0]);
  if (ctx->tokenCount >= 2) light->intensity1 = ColorOf(ctx->tokens[1], light->ambient);
  if (ctx->tokenCount >= 3) light->intensity2 = ColorOf(ctx->tokens[2], light->diffuse);
  // The specular colour has no intensity field, so the result is dropped.
  if (ctx->tokenCount >= 4) ColorOf(ctx->tokens[3], light->specular);
  // Colours left out keep the light's own values, but these last three are written either way:
  // 180, 1 and 0 when missing. The attenuations are given in hundredths, so 50 becomes 0.5.
  light->spotCutoff = ctx->tokenCount >= 5 ? SceneInt(ctx->tokens[4]) : 180;
  light->constantAttenuation = ctx->tokenCount >= 6 ? SceneReal(ctx->tokens[5]) * 0.01f : 1.0f;
  light->quadraticAttenuation = ctx->tokenCount >= 7 ? SceneReal(ctx->tokens[6]) * 0.01f : 0.0f;
}

}  // namespace

void ScenePosition(const SceneReadContext* ctx, int32_t i, float unit, float out[3]) {
  out[0] = SceneReal(SceneToken(ctx, i)) / unit;
  out[1] = SceneReal(SceneToken(ctx, i + 1)) / unit;
  // Z changes sign between the text and the scene: "100 200 300" with unit 100 becomes 1, 2, -3.
  // Code that reads a position by other means has to do the same.
  out[2] = -(SceneReal(SceneToken(ctx, i + 2)) / unit);
}

void SceneApplyHeader(SceneReadContext* ctx, SceneNode* node, float unit, bool ranges) {
  NodeTransform& t = node->transform;
  ScenePosition(ctx, 0, unit, t.position);
  // The text gives the angle for index 1 first, then 0, then 2. The caller must have checked for
  // six tokens.
  t.angles[1] = SceneAngle(ctx->tokens[3]);
  t.angles[0] = SceneAngle(ctx->tokens[4]);
  t.angles[2] = SceneAngle(ctx->tokens[5]);
  // The scale is a percentage, 150 giving 1.5; without the token the node keeps its scale.
  if (ctx->tokenCount >= 7) t.scale = SceneReal(ctx->tokens[6]) * 0.01f;
  // Both ranges are needed: with eight tokens neither is applied.
  if (ranges && ctx->tokenCount >= 9) {
    node->nearRange = SceneRange(ctx->tokens[7], 0.0f);
    node->farRange = SceneRange(ctx->tokens[8], -10.0f);
  }
  t.unit = unit;
  // Marks the transform as changed, since its fields were written directly.
  t.dirty = 1;
}

int SceneLoadCamera(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  static const NodeBlock b{"M3DloadCam", "Camera", "unexpected end of file - M3DloadCam", "} expected ",
                           "position expected - M3DloadCam"};
  auto* cam = SceneCreate<CameraNode>(b.reader, ctx->tokens[1], s);
  if (cam == nullptr || Begin(ctx, cam, parent, unit, b) != 0) return -1;
  const std::string& name = cam->name;
  std::string end = Line(b, "unexpected end of file");
  if (!SceneNext(ctx, end.c_str(), name, b.endResult)) return -1;
  if (ctx->tokenCount != 4)
    return SceneReport(Line(b, "projection parameters expected").c_str(), name,
                       "projection parameters expected - M3DloadCam");
  // Kept in locals because the next SceneNext replaces the tokens. The camera is written only
  // after both parameter lines have the right count.
  int32_t fx = SceneInt(ctx->tokens[0]), fy = SceneInt(ctx->tokens[1]);
  int32_t hw = SceneInt(ctx->tokens[2]), hh = SceneInt(ctx->tokens[3]);
  if (!SceneNext(ctx, end.c_str(), name, b.endResult)) return -1;
  if (ctx->tokenCount != 3)
    return SceneReport(Line(b, "z parameters expected").c_str(), name, "z parameters expected - M3DloadCam");
  cam->focalX = fx;
  cam->focalY = fy;
  // The text gives half sizes, the camera stores full ones.
  cam->viewportWidth = Doubled(hw);
  cam->viewportHeight = Doubled(hh);
  // Half the vertical opening in degrees, from the half height and the vertical focal length: 240
  // and 240 give 45. atan2 needs no division, so a focal length of 0 gives 90 for a positive
  // height.
  cam->halfAngle = static_cast<float>(std::atan2(static_cast<double>(hh), static_cast<double>(fy)) * 180.0 / M_PI);
  // The line's order is near, fog start, far, all divided by the unit.
  cam->zNear = SceneReal(ctx->tokens[0]) / unit;
  cam->fogStart = SceneReal(ctx->tokens[1]) / unit;
  cam->zFar = SceneReal(ctx->tokens[2]) / unit;
  return Finish(s, ctx, cam, unit, b, b.endResult);
}

int SceneLoadShell(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit) {
  static const NodeBlock b{"M3DloadShell", "Shell", "unexpected end of file - M3DloadShell", "} expected ",
                           "position expected - M3DloadShell"};
  auto* shell = SceneCreate<ShellNode>(b.reader, ctx->tokens[1], s);
  if (shell == nullptr || Begin(ctx, shell, parent, unit, b) != 0) return -1;
  // A shell has no value lines, so its children follow the header directly.
  return Finish(s, ctx, shell, unit, b, b.endResult);
}

int SceneLoadLight(Session3d* s, SceneReadContext* ctx, TreeNode* parent, float unit, bool colorLight) {
  static const NodeBlock plain{"M3DloadLight", "Light", "unexpected end of file - M3DloadLight",
                               "} expected - M3DloadLight", "position expected - M3DloadLight"};
  static const NodeBlock color{"M3DloadColorLight", "Light", "unexpected end of file - M3DloadColorLight",
                               "} expected - M3DloadLight", "position expected - M3DloadLight"};
  const NodeBlock& b = colorLight ? color : plain;
  auto* light = SceneCreate<LightNode>(b.reader, ctx->tokens[1], s);
  if (light == nullptr) return -1;
  // Set before Begin links the light, so it is never in the tree with the wrong sort.
  light->plainLight = colorLight ? 0 : 1;
  if (Begin(ctx, light, parent, unit, b) != 0) return -1;
  // After the header a colorlight's end of input reads as a light's.
  const char* endResult = "unexpected end of file - M3DloadLight";
  // The line after the header is taken as the kind line whatever its first word is.
  if (!SceneNext(ctx, Line(b, "unexpected end of file").c_str(), light->name, endResult)) return -1;
  if (colorLight)
    ColorKindLine(ctx, light);
  else
    PlainKindLine(ctx, light, unit);
  return Finish(s, ctx, light, unit, b, endResult);
}
