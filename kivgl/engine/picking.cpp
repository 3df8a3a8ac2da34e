/*
 * Finds the mesh under a window point by casting a ray. SessionPick builds the ray for the
 * perspective or orthographic camera, ScenePickMesh offers it to each visible, clickable mesh, and
 * RayHitMesh tests the bounding box before the single triangles. All of them share one best
 * distance, which shrinks with every accepted hit, so the outputs end up describing the nearest
 * one.
 */
#include "picking.h"

#include <cmath>

#include "camera.h"

namespace {

// Starting value of the best distance; a hit has to be nearer than this to count.
constexpr float kFar = 1e8f;

KVector3 Sub(const KVector3& a, const KVector3& b) { return KVector3(a.x - b.x, a.y - b.y, a.z - b.z); }
KVector3 Cross(const KVector3& a, const KVector3& b) {
  return KVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Dot(const KVector3& a, const KVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ray crosses one of the box's twelve triangles, in either winding.
bool CrossesBox(const MeshNode* mesh, const KVector3& origin, const KVector3& direction) {
  const float* b = mesh->displayedTopology->boundingBox;
  KVector3 c[8];
  for (int k = 0; k < 8; k++) {
    // The bits of k choose one of the two bounds on each axis: k = 5 takes b[1], b[2] and b[5].
    const float in[3] = {b[(k & 1) ? 1 : 0], b[(k & 2) ? 3 : 2], b[(k & 4) ? 5 : 4]};
    float out[3];
    TransformPoint(mesh->renderMatrix, in, out);
    c[k] = KVector3(out[0], out[1], out[2]);
  }
  // Each row walks round the edge of a side, so its first corner splits it into two triangles: 0,
  // 2, 6 and 0, 6, 4 for the first row.
  static const int kQuads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  float t, bu, bv;
  for (const auto& q : kQuads)
    for (int half = 0; half < 2; half++) {
      const KVector3& p0 = c[q[0]];
      const KVector3& p1 = c[q[1 + half]];
      const KVector3& p2 = c[q[2 + half]];
      // RayHitTriangle accepts one winding only, so the second call swaps two corners. The sign of
      // t is ignored, which lets a ray that starts inside the box pass.
      if (RayHitTriangle(origin, direction, p0, p1, p2, &t, &bu, &bv) ||
          RayHitTriangle(origin, direction, p0, p2, p1, &t, &bu, &bv))
        return true;
    }
  return false;
}

}  // namespace

bool RayHitTriangle(const KVector3& o, const KVector3& d, const KVector3& p0, const KVector3& p1, const KVector3& p2,
                    float* t, float* bu, float* bv) {
  KVector3 e1 = Sub(p1, p0), e2 = Sub(p2, p0), q = Cross(d, e2);
  float det = Dot(e1, q);
  // Rejects triangles facing away, nearly parallel to the ray or extremely small. As det is
  // positive from here on, a and c can be compared with it before the division.
  if (det < 1e-6f) return false;
  KVector3 s = Sub(o, p0);
  float a = Dot(s, q);
  if (a < 0 || a > det) return false;
  KVector3 r = Cross(s, e1);
  float c = Dot(d, r);
  if (c < 0 || a + c > det) return false;
  // For corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.5,5) along (0,0,-1), det is 1 and
  // the results are t = 5, bu = 0.25, bv = 0.5. A negative t is also returned, so the caller has
  // to filter it.
  float f = 1.0f / det;
  *t = Dot(e2, r) * f;
  *bu = a * f;
  *bv = c * f;
  return true;
}

bool RayHitMesh(const KMatrix& inverse, const MeshNode* mesh, const KVector3& origin, const KVector3& direction,
                float* best, float minDistance, float* u, float* v, float* depth, int32_t* face) {
  if (!CrossesBox(mesh, origin, direction)) return false;
  const Topology* topology = mesh->displayedTopology;
  bool taken = false;
  for (size_t i = 0; i < topology->faces.size(); i++) {
    const TopologyFace& f = topology->faces[i];
    const KVector3* p[3];
    bool resolved = true;
    // The assignment stands before the && so that all three corners are looked up even after one
    // has failed.
    for (int k = 0; k < 3; k++) resolved = (p[k] = MeshVertexResolved(mesh, f.vertexIndex[k])) != nullptr && resolved;
    float t, bu, bv;
    if (!resolved || !RayHitTriangle(origin, direction, *p[0], *p[1], *p[2], &t, &bu, &bv)) continue;
    // At equal distance the earlier face stays, and the negated form also rejects a t that is not
    // a number.
    if (!(t < *best && t > minDistance)) continue;
    if (face != nullptr) *face = static_cast<int32_t>(i);
    *best = t;
    if (u != nullptr) *u = f.uv1[0].u + bu * (f.uv1[1].u - f.uv1[0].u) + bv * (f.uv1[2].u - f.uv1[0].u);
    if (v != nullptr) *v = f.uv1[0].v + bu * (f.uv1[1].v - f.uv1[0].v) + bv * (f.uv1[2].v - f.uv1[0].v);
    if (depth != nullptr) {
      KVector3 e1 = Sub(*p[1], *p[0]), e2 = Sub(*p[2], *p[0]);
      // Rebuilds the hit from the corner weights; depth is its z after the inverse matrix.
      KVector3 hit(p[0]->x + bu * e1.x + bv * e2.x, p[0]->y + bu * e1.y + bv * e2.y, p[0]->z + bu * e1.z + bv * e2.z);
      *depth = hit.x * inverse.m[2] + hit.y * inverse.m[6] + hit.z * inverse.m[10] + inverse.m[14];
    }
    taken = true;
  }
  return taken;
}

MeshNode* ScenePickMesh(const SceneRoot* root, const KMatrix& inverse, const KVector3& origin,
                        const KVector3& direction, float* best, float minDistance, float* u, float* v, float* depth,
                        int32_t* face) {
  MeshNode* hit = nullptr;
  for (int32_t i = 0; i < root->meshes.count; i++) {
    auto* mesh = static_cast<MeshNode*>(root->meshes.items[i]);
    if (!mesh->visible || !mesh->clickable || mesh->displayedTopology == nullptr) continue;
    // A later mesh is accepted only when it beats the shared best, so the last one assigned is the
    // nearest.
    if (RayHitMesh(inverse, mesh, origin, direction, best, minDistance, u, v, depth, face)) hit = mesh;
  }
  return hit;
}

MeshNode* SessionPick(const Session3d* s, int32_t x, int32_t y, float* u, float* v, float* depth, int32_t* face,
                      float* distance) {
  const CameraNode* camera = s->camera;
  float w = static_cast<float>(s->viewportWidth), h = static_cast<float>(s->viewportHeight);
  // Guards the divisions below; focalX is a divisor only in the orthographic case.
  if (camera == nullptr || w <= 0 || h <= 0 || camera->focalY == 0 || (s->ortho && camera->focalX == 0)) return nullptr;
  float zNear = camera->zNear, fx = static_cast<float>(x), fy = static_cast<float>(y);
  KVector3 origin, direction;
  float local = kFar;
  float* best = &local;
  if (!s->ortho) {
    origin = KVector3(camera->renderPosition[0], camera->renderPosition[1], camera->renderPosition[2]);
    // Half the height of the near plane. With a result of 1, zNear 1 and a 640 by 480 viewport,
    // the point (480, 120) gives the direction (0.667, 0.5, -1); y is flipped because rows count
    // downwards.
    float b = static_cast<float>(camera->viewportHeight / 2) * zNear / static_cast<float>(camera->focalY);
    KVector4 d((2 * fx / w - 1) * b * w / h, (1 - 2 * fy / h) * b, -zNear, 0);
    KMatrix turn = camera->renderMatrix;
    // A direction must only be turned, so translation and scale are taken out of the matrix first.
    turn.SetTrans(0, 0, 0);
    if (camera->renderScale != 0) turn *= 1.0f / camera->renderScale;
    TransformVector4(turn, d, d);
    float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length < 1e-6f) length = 1;
    direction = KVector3(d.x / length, d.y / length, d.z / length);
    // Only the perspective case writes distance, and a miss leaves it at kFar.
    if (distance != nullptr) {
      *distance = kFar;
      best = distance;
    }
  } else {
    // Parallel rays start far up the z axis and differ only in x and y: 160 pixels right of the
    // centre with focalX 320 gives x = 5.
    origin = KVector3(static_cast<float>(x - s->viewportWidth / 2) * 10 / static_cast<float>(camera->focalX),
                      static_cast<float>(s->viewportHeight / 2 - y) * 10 / static_cast<float>(camera->focalY), 1000000);
    direction = KVector3(0, 0, -1);
  }
  KMatrix inverse = camera->renderMatrix;
  inverse.Inverse();
  return ScenePickMesh(s->root, inverse, origin, direction, best, zNear, u, v, depth, face);
}
