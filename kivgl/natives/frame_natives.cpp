#include "frame_natives.h"

#include <cstring>

#include "conventions.h"
#include "engine/camera.h"
#include "engine/frame_gl.h"
#include "engine/material.h"
#include "engine/modes.h"
#include "engine/node_update.h"
#include "engine/picking.h"
#include "engine/software_frame.h"
#include "engine/world_matrix.h"
#include "handles.h"
#include "platform/gl/gl.h"
#include "render_callbacks.h"
#include "sound/sound3d_package.h"
#include "surfaces.h"

namespace {

enum Arg6 : int32_t { kS3d = 0, kSurface = 1, kCamera = 2, kPickX = 3, kPickY = 4, kColour = 5 };

// The camera's topmost ancestor that is a scene node; the camera's world
// matrix becomes its render matrix.
SceneNode* PlaceCamera(CameraNode* camera) {
  camera->renderMatrix = NodeWorldMatrix(camera);
  for (int i = 0; i < 3; i++) camera->renderPosition[i] = camera->renderMatrix.m[12 + i];
  return NodeTopLevel(camera);
}

CameraNode* CameraOf(Machine* m, Value h3d) {
  EngineObject* o = ObjectFromH3d(m, h3d);
  return o != nullptr && o->type == kTypeCamera ? static_cast<CameraNode*>(o) : nullptr;
}

// Deletes the resources that were referenced once and are no longer, with
// their handles: topologies, then materials, then textures.
void ReleasePass(Machine* m, Session3d* s, Value s3d) {
  struct ListTable {
    PtrList* list;
    S3dField table;
  };
  for (ListTable lt : {ListTable{&s->topologies, S3dNodes}, ListTable{&s->materials, S3dMaterials},
                       ListTable{&s->textures, S3dTextures}}) {
    int32_t table = S3dTable(m, s3d, lt.table);
    PtrList* l = lt.list;
    for (int32_t i = 0; i < l->count;) {
      auto* o = static_cast<EngineObject*>(l->items[i]);
      if (o->refCount != 0 || !o->referenced) {
        i++;
        continue;
      }
      DropObjectHandle(m, table, FindObjectHandle(m, table, o->slot));
      l->items[i] = l->items[--l->count];
      PtrListRemove(&s->callbackTopologies, o);
      delete o;
    }
  }
}

// What the pick found under the script's point, as the answer's fields.
enum PickAnswer : int32_t { kNode, kNodeMaterial, kFull, kFullF, kInfo, kInfoF };

struct Pick {
  MeshNode* mesh = nullptr;
  int32_t face = 0;
  float u = 0, v = 0, depth = 0, distance = 0;
};

// The script's point is from the viewport's centre, y upwards; a nil
// coordinate makes no pick.
Pick PickAt(const Args& args, const Session3d* s, int32_t xArg) {
  Pick p;
  if (args.Nil(xArg) || args.Nil(xArg + 1) || s->camera == nullptr) return p;
  const CameraNode* c = s->camera;
  p.mesh = SessionPick(s, c->viewportWidth / 2 + args.Int(xArg), c->viewportHeight / 2 - args.Int(xArg + 1), &p.u, &p.v,
                       &p.depth, &p.face, &p.distance);
  return p;
}

// The hit node's handle, then its face's material's, then the numbers;
// nothing after a nil material. The S3d stays below what is pushed.
int AnswerPick(Machine* m, const Args& args, PickAnswer form, const Pick& p) {
  MachineInterface* k = KivKernel();
  if (form == kNode) return args.Answer(HandleOfNode(m, args[kS3d], p.mesh));
  return args.AnswerBuilt([&] {
    Value node = HandleOfNode(m, k->StackPeek(m, 0), p.mesh);
    if (k->StackPush(m, node) != 0) return -1;
    const EngineObject* material =
        node != kNil ? p.mesh->displayedTopology->faces[static_cast<size_t>(p.face)].material : nullptr;
    Value hm = HandleOfObject(m, k->StackPeek(m, 1), S3dMaterials, material);
    if (k->StackPush(m, hm) != 0) return -1;
    if (form == kNodeMaterial) return MakeTupleOfTop(m, 2);
    bool floats = form == kFullF || form == kInfoF;
    auto number = [&](float f) { return hm == kNil ? kNil : floats ? FloatToValue(f) : IntValue(RoundHalfUp(f)); };
    float scale = floats ? 1.0f : 255.0f;
    Value fields[5];
    int32_t n = 0;
    if (form == kFull || form == kFullF) fields[n++] = hm == kNil ? kNil : IntValue(p.face);
    fields[n++] = number(p.u * scale);
    fields[n++] = number(p.v * scale);
    fields[n++] = number(p.depth * -100.0f);
    if (form == kFull || form == kFullF) fields[n++] = number(p.distance * 100.0f);
    for (int32_t i = 0; i < n; i++)
      if (k->StackPush(m, fields[i]) != 0) return -1;
    return MakeTupleOfTop(m, n + 2);
  });
}

// How a six-argument frame native draws: into a surface by the plug-in's
// mode, or always in software into any bitmap.
enum class Target { kSurface, kBitmap };

struct FrameKind {
  Target target;
  bool wire, ortho;
  PickAnswer form;
  // MX3wireOrtho draws software sessions with OpenGL in hardware mode.
  bool drawsSoftSessions;
  // M3scanline zeroes the bitmap before it draws.
  bool zeroes;
};

int FrameNative(Machine* m, const FrameKind& kind) {
  Args args{m, 6};
  if (args.Nil(kSurface) || args.Nil(kS3d) || args.Nil(kCamera)) return args.Answer(kNil);
  const bool gl = kind.target == Target::kSurface && HardwareMode;
  if (gl && !MakeSurfaceCurrent(m, args[kSurface])) return args.Answer(kNil);
  if (!gl && FullscreenSurfaceActive()) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[kS3d]);
  if (s == nullptr) return args.Answer(kNil);
  if (kind.target == Target::kBitmap ? s->openGl != 0 : (gl && !s->openGl && !kind.drawsSoftSessions))
    return args.Answer(kNil);
  BitmapView view;
  if (!gl && BitmapViewFromValue(m, &view, args[kSurface]) != 0) return args.Answer(kNil);
  if (kind.zeroes)
    for (int32_t y = 0; y < view.height; y++)
      std::memset(view.pixels + static_cast<int64_t>(y) * view.pitch, 0, static_cast<size_t>(view.width) * 3);
  bool clear = !args.Nil(kColour);
  int32_t c = clear ? args.Int(kColour) : 0;
  float r = static_cast<float>(c & 255) * kOneOver255, g = static_cast<float>((c >> 8) & 255) * kOneOver255,
        b = static_cast<float>((c >> 16) & 255) * kOneOver255;
  CameraNode* camera = CameraOf(m, args[kCamera]);
  if (camera == nullptr) return args.Answer(kNil);
  SessionSetCamera(s, camera);
  SceneNode* top = PlaceCamera(camera);
  if (gl) {
    // Every frame: the session's stored size says nothing of the viewport
    // of this surface's context.
    Gl().Viewport(0, 0, camera->viewportWidth, camera->viewportHeight);
    SessionRenderGl(s, r, g, b, top, kind.wire, kind.ortho, clear);
  } else {
    SessionRenderSoft(s, view, r, g, b, top, kind.wire, kind.ortho, clear);
  }
  PlaceSessionSounds(s);
  ReleasePass(m, s, args[kS3d]);
  return AnswerPick(m, args, kind.form, PickAt(args, s, kPickX));
}

int RenderNative(Machine* m, bool wire, bool ortho, PickAnswer form, bool drawsSoftSessions) {
  // The render callbacks first, before any argument is looked at.
  if (Session3d* s = SessionFromS3d(m, KivKernel()->StackPeek(m, 5)))
    if (int rc = RunRenderCallbacks(m, s, 5); rc < 0) return rc;
  return FrameNative(m, {Target::kSurface, wire, ortho, form, drawsSoftSessions, false});
}

// The pick without a frame; with a bitmap argument (dropped) after the S3d.
int InfoNative(Machine* m, int32_t count, PickAnswer form) {
  Args args{m, count};
  const int32_t camera_arg = count - 3;
  for (int32_t i : {0, camera_arg, count - 2, count - 1})
    if (args.Nil(i)) return args.Answer(kNil);
  Session3d* s = SessionFromS3d(m, args[0]);
  CameraNode* camera = s != nullptr ? CameraOf(m, args[camera_arg]) : nullptr;
  if (camera == nullptr) return args.Answer(kNil);
  SessionSetCamera(s, camera);
  SceneNode* top = PlaceCamera(camera);
  CameraComputePerspective(camera);
  // Lists collected for another tree are not left for the next frame of
  // the old one to take as its own.
  SessionCollectRenderLists(s, top);
  SceneUpdateNodeMatrix(s->root, camera, top, KMatrix(), 1.0f, true);
  SceneTransformMeshes(s->root);
  return AnswerPick(m, args, form, PickAt(args, s, count - 2));
}

}  // namespace

int Native_MX3hardware(Machine* m) { return Args{m, 0}.Answer(IntValue(HardwareMode ? 1 : 0)); }
int Native_MX3render(Machine* m) { return RenderNative(m, false, false, kNode, false); }
int Native_MX3renderm(Machine* m) { return RenderNative(m, false, false, kNodeMaterial, false); }
int Native_MX3renderEx(Machine* m) { return RenderNative(m, false, false, kFull, false); }
int Native_MX3renderExF(Machine* m) { return RenderNative(m, false, false, kFullF, false); }
int Native_MX3wire(Machine* m) { return RenderNative(m, true, false, kNodeMaterial, false); }
int Native_MX3wireOrtho(Machine* m) { return RenderNative(m, true, true, kNodeMaterial, true); }
int Native_MX3renderInfo(Machine* m) { return InfoNative(m, 4, kInfo); }
int Native_MX3renderInfoF(Machine* m) { return InfoNative(m, 4, kInfoF); }
int Native_M3scanline(Machine* m) { return FrameNative(m, {Target::kBitmap, false, false, kNode, false, true}); }
int Native_M3scanlinem(Machine* m) {
  return FrameNative(m, {Target::kBitmap, false, false, kNodeMaterial, false, false});
}
int Native_M3scanlineInfo(Machine* m) { return InfoNative(m, 5, kInfo); }
