/*
 * Each native answers from state that already exists: two walk lists held by the session and sum
 * in 64 bits, while the others ask the driver or the processor, or test no more than their
 * argument. Where a session is needed, an S3d that gives none answers nil and not 0.
 */
#include "render_statistics.h"

#include "conventions.h"
#include "engine/capabilities.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/topology.h"

int Native_M3nbUsedPolygons(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  // Every mesh the last frame collected, seen or not.
  int64_t faces = 0;
  const PtrList& meshes = s->root->meshes;
  for (int32_t i = 0; i < meshes.count; i++) {
    const Topology* t = static_cast<const MeshNode*>(meshes.items[i])->displayedTopology;
    if (t != nullptr) faces += t->faceCount;
  }
  return args.Answer(IntValue(SaturatedInt(static_cast<double>(faces))));
}

int Native_M3nbVisiblePoly(Machine* m) { return Args{m, 1}.Answer(kNil); }

int Native_M3textureTotalSize(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  int64_t bytes = 0;
  for (int32_t i = 0; i < s->textures.count; i++) {
    const auto* t = static_cast<const Texture*>(s->textures.items[i]);
    // Four bytes a texel of the full size, whatever the texture holds: 1024 x 512 counts 2097152.
    // The cast stands before the first product so that both products run in 64 bits.
    bytes += static_cast<int64_t>(t->width) * t->height * 4;
  }
  return args.Answer(IntValue(SaturatedInt(static_cast<double>(bytes))));
}

int Native_M3videoInfos(Machine* m) {
  MachineInterface* k = KivKernel();
  // The driver's texts of the context current now; nil each without one.
  for (const char* text : {QueryGlVendor(), QueryGlRenderer(), QueryGlVersion(), QueryGlExtensions()})
    if (k->Mpushstrblox(m, text) != 0) return -1;
  // The field count goes on last, above the four texts it counts.
  if (k->StackPush(m, IntValue(4)) != 0) return -1;
  return k->StackMakeTuple(m);
}

int Native_MX3TestSurfaceZbuf(Machine* m) {
  Args args{m, 1};
  return args.Answer(args.Nil(0) ? kNil : IntValue(1));
}

int Native__isPentium(Machine* m) {
  // The higher level is tested first, so a processor with both answers 4.
  const int32_t level = DetectSse2() ? 4 : DetectSse1() ? 3 : 0;
  return Args{m, 0}.Answer(IntValue(level));
}
