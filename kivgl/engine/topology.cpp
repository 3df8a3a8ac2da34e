#include "topology.h"

#include "material.h"

void FaceInit(TopologyFace* f) {
  f->material = nullptr;
  for (KUV* uv : {f->uv1, f->uv2}) {
    uv[0] = KUV{0, 0};
    uv[1] = KUV{1, 0};
    uv[2] = KUV{0, 1};
  }
  f->uv1InRangeU = f->uv1InRangeV = f->uv2InRangeU = f->uv2InRangeV = 1;
  f->ancestorRefs = 0;
  f->faceIndex = -1;
}

void FaceSetRanges(const KUV uv[3], uint8_t* inRangeU, uint8_t* inRangeV) {
  *inRangeU = *inRangeV = 1;
  for (int i = 0; i < 3; i++) {
    if (uv[i].u < 0 || uv[i].u > 1) *inRangeU = 0;
    if (uv[i].v < 0 || uv[i].v > 1) *inRangeV = 0;
  }
}

Topology::Topology(Session3d* owner) : session(owner) { type = kTypeTopology; }

Topology::~Topology() {
  for (TopologyFace& f : faces) {
    EngineObject* m = f.material;
    RefAssign(&m, nullptr);
  }
}

void TopologyBoundingBox(Topology* t) {
  float* b = t->boundingBox;
  for (int k = 0; k < 6; k++) b[k] = 0;
  for (int32_t i = 0; i < t->vertexCount; i++) {
    const KVector3& p = t->vertices[static_cast<size_t>(i)].position;
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; a++) {
      if (i == 0 || c[a] < b[2 * a]) b[2 * a] = c[a];
      if (i == 0 || c[a] > b[2 * a + 1]) b[2 * a + 1] = c[a];
    }
  }
}
