/*
 * Renders a session's frame into a 24-bit bitmap without OpenGL. SessionRenderSoft updates the
 * scene, then SoftSetupMesh lights, projects and clips the faces into polygons sorted by their top
 * row, and finally these are drawn as wires or handed to the scanline code. The camera looks down
 * the negative z axis, so visible points have a negative z. Light levels run from 0 to 63 and
 * texture coordinates are in 256ths. The polygons and their table are stored on the root and
 * rebuilt for each frame that has a camera and a top node.
 */
#include "software_frame.h"

#include <algorithm>
#include <cmath>

#include "change_propagation.h"
#include "material.h"
#include "mesh.h"
#include "node_update.h"
#include "scanlines.h"
#include "texture.h"

namespace {

float Dot(const KVector3& a, const float b[3]) { return a.x * b[0] + a.y * b[1] + a.z * b[2]; }
float Dot(const KVector3& a, const KVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Elements 8, 9 and 10 of the matrix (its Z axis), normalised.
void ZAxis(const KMatrix& m, float out[3]) {
  float length = std::sqrt(m.m[8] * m.m[8] + m.m[9] * m.m[9] + m.m[10] * m.m[10]);
  // A vanishing axis is divided by 1, which leaves it near zero instead of dividing by zero.
  if (length > -1e-6f && length < 1e-6f) length = 1;
  for (int i = 0; i < 3; i++) out[i] = m.m[8 + i] / length;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A face corner in camera space with what is interpolated along its edges.
struct Corner {
  KVector3 p;
  float u, v, light;
};

// Halves upward.
float RoundHalfUp256(float t) { return std::floor(t * 256.0f + 0.5f); }

// Byte of a clear colour channel: halves go up.
int32_t ClearByte(float x) {
  // 0.5 gives 127.5 and so 128. Values outside 0 to 1 wrap in the mask rather than saturate.
  float v = x * 255.0f, c = std::ceil(v), f = std::floor(v);
  return static_cast<int32_t>(c - v <= v - f ? c : f) & 255;
}

// Projects and clips one face into p; false when the face is dropped.
struct Projection {
  // zn is the near plane's z, the negative of nearDistance; hw and hh are half the viewport.
  float zn, nearDistance, far, fx, fy;
  int32_t hw, hh;
  bool ortho;
};
// Only the near plane is really clipped; the other borders just reject faces wholly outside one of
// them, and the span code cuts the rest. Rows are shifted by hh to run from 0 upwards, columns
// stay centred. On failure p may be partly written. *nearest receives the z closest to the camera,
// which the caller uses for fog.
bool Project(const Projection& pr, const Corner c[3], SoftPolygon* p, float* nearest) {
  int32_t count = 0, flags = 0, top = 0;
  int32_t minY = 1000000, maxY = -1000000;
  *nearest = -pr.far;
  auto emit = [&](float x, int32_t y, float w, float uw, float vw, float light, bool near) {
    // Cutting a triangle with one plane leaves at most four corners, the size assumed here.
    if (count == 4) return;
    p->vertices[count] = {x, y, w, uw, vw, light};
    if (y < minY) minY = y;
    if (y > maxY) maxY = y, top = count;
    // Each bit says that some corner lies on the inner side of one border; a bit still missing at
    // the end means that all corners lie beyond it.
    flags |= (x <= static_cast<float>(pr.hw) ? 1 : 0) | (x >= static_cast<float>(-pr.hw) ? 2 : 0) |
             (y <= 2 * pr.hh ? 4 : 0) | (y >= 0 ? 8 : 0) | (near ? 16 : 0);
    count++;
  };
  for (int cur = 0; cur < 3; cur++) {
    const Corner& a = c[(cur + 2) % 3];
    const Corner& b = c[cur];
    if (pr.ortho) {
      // No near-plane intersections: every orthographic corner stays.
      emit(0.1f * pr.fx * b.p.x, pr.hh - TruncSaturated(-0.1f * pr.fy * b.p.y), 1.0f, b.u, b.v, b.light, true);
      continue;
    }
    // The ends lie on different sides, so the divisor is not zero. With zn -1, a at z -3 and b at
    // z 1, t is 0.5.
    if ((a.p.z < pr.zn) != (b.p.z < pr.zn)) {
      const float t = (pr.zn - a.p.z) / (b.p.z - a.p.z);
      const float x = (a.p.x + t * (b.p.x - a.p.x)) * pr.fx / pr.nearDistance;
      const int32_t y = TruncSaturated((a.p.y + t * (b.p.y - a.p.y)) * pr.fy / pr.nearDistance) + pr.hh;
      emit(x, y, 1.0f, a.u + t * (b.u - a.u), a.v + t * (b.v - a.v), a.light + t * (b.light - a.light), true);
      *nearest = pr.zn;
    }
    // Texture coordinates are multiplied by w so that they can be interpolated linearly on screen:
    // with zn -1 and z -4, w is 0.25 and u 100 becomes 25. Light is left undivided. Because
    // *nearest starts at the far distance, a face wholly beyond it never sets the near bit and is
    // dropped.
    if (b.p.z < pr.zn) {
      const float w = pr.zn / b.p.z;
      const bool nearer = b.p.z > *nearest;
      if (nearer) *nearest = b.p.z;
      emit(pr.fx * b.p.x / -b.p.z, TruncSaturated(pr.fy * b.p.y / -b.p.z) + pr.hh, w, b.u * w, b.v * w, b.light,
           nearer);
    }
  }
  if (count < 3 || flags != 31) return false;
  p->vertexCount = count;
  p->minY = minY, p->maxY = maxY;
  // Both edges start at the top corner; the first StepSide call finds the segments leading down
  // from it.
  p->leftEnd = p->rightEnd = static_cast<int16_t>(top);
  return true;
}

// Colour, shade block, texels and filler of a filled polygon; false when a
// translucent face has no ramp to blend with.
bool Dress(const Material* m, int fogStep, SoftPolygon* p) {
  p->translucent = MaterialHasType(m, MAT_TRANSP) ? 1 : 0;
  const Texture* t = m->texture;
  p->texels = nullptr;
  if (MaterialHasType(m, MAT_TEXTURED) && t != nullptr && t->loaded && t->softPixels) {
    p->texels = t->softPixels.get();
    p->texWidth = t->width, p->texHeight = t->height;
    // For textured faces the colour field carries the texture's key colour, not the material's
    // flat colour.
    p->colour = t->keyColor[0] | t->keyColor[1] << 8 | t->keyColor[2] << 16;
    p->shade = ShadeBlock(fogStep);
    // The filler also decides the drawing pass: a translucent face with transparency 100 goes to
    // the second pass, one with 128 to the third.
    p->filler = !p->translucent         ? SpanFillTextured
                : m->transparency < 128 ? SpanFillTexturedTranslucentLow
                                        : SpanFillTexturedTranslucentHigh;
    return true;
  }
  p->colour = m->flatColor;
  if (!p->translucent) {
    p->shade = ShadeBlock(fogStep);
    p->filler = SpanFillFlat;
    return true;
  }
  // The ramp still belongs to the material, which must outlive the drawing of the frame. Fog is
  // not applied to these faces.
  p->shade = m->colorRamp.get();
  p->filler = SpanFillRamp;
  return p->shade != nullptr;
}

}  // namespace

float SoftLightVertex(const SceneRoot* root, const KVector3& position, const KVector3& normal) {
  // With unit vectors, a vertex facing the default light gets 31 and one turned away 11.
  if (root->lights.count == 0) return Clamp(21.0f + 10.0f * Dot(normal, root->defaultLightDirection), 0, 63);
  float level = 31.0f;
  for (int32_t i = 0; i < root->lights.count; i++) {
    const auto* l = static_cast<const LightNode*>(root->lights.items[i]);
    const auto A = static_cast<float>(l->intensity1), I = static_cast<float>(l->intensity2);
    const auto R = static_cast<float>(l->rangeValue);
    // Runs from the vertex to the light, in hundredths of a scene unit.
    const KVector3 d(100.0f * (l->renderPosition[0] - position.x), 100.0f * (l->renderPosition[1] - position.y),
                     100.0f * (l->renderPosition[2] - position.z));
    const float length = std::sqrt(Dot(d, d));
    switch (l->kind) {
      case kLightAmbient: level += A; break;
      // A surface turned away gives a negative product and darkens the level; only the final sum
      // is clamped.
      case kLightPara: level += Dot(normal, l->frameDirection) * I + A; break;
      case kLightOmni: {
        // Without plainLight the range is ignored and 200 squared is used. With a range of 100, a
        // surface facing the light gets about the full intensity at length 100 and a quarter at
        // 200. The 1 added to the squared length avoids dividing by zero.
        const float k = l->plainLight ? R * R : 40000.0f;
        const float c = k * (1.0f + Dot(d, normal) / (length + 0.0001f)) / (2.0f * (length * length + 1.0f));
        level += Clamp(c, 0, 1) * I + A;
        break;
      }
      case kLightSpot: {
        // Two factors, each between 0 and 2, weigh the surface's and the light's orientation,
        // hence the division by 4. frameDirection points back from the lit side, so light is
        // strongest where it runs parallel to d.
        const float h = length + 0.0001f;
        const float c =
            R * R * (1.0f + Dot(d, normal) / h) * (1.0f + Dot(d, l->frameDirection) / h) / (4.0f * (h * h + 1.0f));
        level += Clamp(c, 0, 1) * I + A;
        break;
      }
      default: break;
    }
  }
  return Clamp(level, 0, 63);
}

// Needs this frame's view-space vertices and normals and the light directions, so it runs after
// the updates in SessionRenderSoft.
void SoftSetupMesh(SceneRoot* root, const CameraNode* camera, bool wire, bool ortho) {
  const int32_t Hv = camera->viewportHeight > 0 ? camera->viewportHeight : 0;
  root->softEdgeTable.assign(static_cast<size_t>(Hv) + 1, nullptr);
  size_t total = 0;
  for (int32_t i = 0; i < root->meshes.count; i++) {
    const auto* mesh = static_cast<const MeshNode*>(root->meshes.items[i]);
    if (mesh->visible && mesh->displayedTopology != nullptr)
      total += static_cast<size_t>(std::max(mesh->displayedTopology->faceCount, 0));
  }
  // Sized for the largest possible number before any pointer is taken: growing later would move
  // the polygons that the buckets point at.
  root->softPolygons.resize(total);
  const Projection pr{-camera->zNear,
                      camera->zNear,
                      camera->zFar,
                      static_cast<float>(camera->focalX),
                      static_cast<float>(camera->focalY),
                      camera->viewportWidth / 2,
                      camera->viewportHeight / 2,
                      ortho};
  size_t kept = 0;
  for (int32_t i = 0; i < root->meshes.count; i++) {
    const auto* mesh = static_cast<const MeshNode*>(root->meshes.items[i]);
    const Topology* t = mesh->displayedTopology;
    if (!mesh->visible || t == nullptr) continue;
    for (int32_t n = 0; n < t->faceCount && static_cast<size_t>(n) < t->faces.size(); n++) {
      const TopologyFace& f = t->faces[static_cast<size_t>(n)];
      const Material* m = f.material;
      if (m == nullptr || static_cast<size_t>(n) >= mesh->viewFaceNormals.size()) continue;
      const KVector3& faceNormal = mesh->viewFaceNormals[static_cast<size_t>(n)];
      Corner c[3];
      KVector3 normals[3];
      bool resolved = true;
      for (int k = 0; k < 3 && resolved; k++) {
        int32_t j = 0;
        // A corner may belong to another mesh, so its position and normal come from the owner; a
        // face with an unresolved corner is skipped.
        const MeshNode* owner = MeshVertexOwner(mesh, f.vertexIndex[k], &j);
        resolved = owner != nullptr && static_cast<size_t>(j) < owner->viewVertexNormals.size();
        if (resolved) c[k].p = owner->viewVertices[static_cast<size_t>(j)], normals[k] = owner->viewVertexNormals[j];
      }
      // The camera sits at the origin, so a positive product means the face is turned away. This
      // holds only for perspective; in orthographic fills SoftStepEdges drops polygons whose edges
      // come out crossed.
      if (!resolved || (!ortho && Dot(faceNormal, c[0].p) > 0)) continue;
      for (int k = 0; k < 3; k++) {
        // Unlit faces get the middle level 31. Flat ones use one normal but are still lit at each
        // corner's own position, so their levels may differ.
        c[k].light = MaterialHasType(m, MAT_LIGHT)
                         ? SoftLightVertex(root, c[k].p, MaterialHasType(m, MAT_GOURAUD) ? normals[k] : faceNormal)
                         : 31.0f;
        // Environment coordinates come from the normal instead of the stored ones; a normal
        // straight along z gives 128 for both, the middle of the texture.
        if (MaterialHasType(m, MAT_ENV)) {
          const KVector3& e = normals[k];
          c[k].u = static_cast<float>(TruncSaturated(128.0f * (1.0f - 2.0f * e.x * e.z)));
          c[k].v = static_cast<float>(TruncSaturated(128.0f * (1.0f - 2.0f * e.y * e.z)));
        } else {
          c[k].u = RoundHalfUp256(f.uv1[k].u), c[k].v = RoundHalfUp256(f.uv1[k].v);
        }
      }
      // The slot is kept only once kept is raised; a dropped face leaves it to the next one.
      SoftPolygon* p = &root->softPolygons[kept];
      float nearest = 0;
      if (!Project(pr, c, p, &nearest)) continue;
      // Wire polygons get only a colour, so they must not be passed to SoftRasterize.
      if (wire) {
        p->colour = m->flatColor;
      } else {
        // Orthographic frames have no distance to fog by.
        int fogStep = 0;
        // One step serves the whole face, taken at its nearest point. With fogStart 100 and zFar
        // 1101, a distance of 500 gives 16 * 600 / 1200 = 8 before clamping.
        const float dn = -nearest;
        if (!ortho && dn > camera->fogStart)
          fogStep = std::clamp(TruncSaturated(16.0f * (dn + camera->fogStart) / (camera->fogStart + camera->zFar - 1)),
                               0, kFogSteps - 1);
        if (!Dress(m, fogStep, p)) continue;
      }
      // A polygon rising above the viewport goes into the top bucket: with a height of 480, a top
      // at 700 lands in bucket 480.
      SoftPolygon*& bucket = root->softEdgeTable[static_cast<size_t>(std::clamp(p->maxY, 0, Hv))];
      p->prev = nullptr;
      p->next = bucket;
      if (bucket != nullptr) bucket->prev = p;
      bucket = p;
      kept++;
    }
  }
  // Shrinking does not move the elements, so the bucket pointers stay valid.
  root->softPolygons.resize(kept);
}

void SoftDrawWire(const SceneRoot* root, const BitmapView& view) {
  for (const SoftPolygon& p : root->softPolygons)
    for (int32_t k = 0; k < p.vertexCount; k++) {
      // The first corner is joined to the last one, which closes the outline.
      const SoftVertex& a = p.vertices[k == 0 ? p.vertexCount - 1 : k - 1];
      const SoftVertex& b = p.vertices[k];
      DrawClippedLine(view, a.x, static_cast<float>(a.y), b.x, static_cast<float>(b.y), p.colour);
    }
}

void SessionRenderSoft(Session3d* s, const BitmapView& view, float r, float g, float b, SceneNode* top, bool wire,
                       bool ortho, bool clear) {
  CameraNode* camera = s->camera;
  SceneRoot* root = s->root;
  if (camera != nullptr && top != nullptr) {
    if (ortho)
      CameraComputeOrtho(camera);
    else
      CameraComputePerspective(camera);
    // Remembered so that SessionPick casts its ray the same way.
    s->ortho = ortho ? 1 : 0;
    // The order matters: matrices are updated before the vertices are transformed, and the change
    // flags are cleared only after the mesh refresh. Culling and light directions must follow the
    // update and precede SoftSetupMesh.
    SessionUpdateFrame(s, top);
    SceneTransformMeshes(root);
    SceneRefreshMeshes(root, false);
    SessionClearChangeFlags(s);
    SceneCullMeshes(root, camera, static_cast<float>(s->viewportWidth), static_cast<float>(s->viewportHeight), ortho);
    if (root->lights.count == 0) ZAxis(camera->viewMatrix, root->defaultLightDirection);
    for (int32_t i = 0; i < root->lights.count; i++) {
      auto* l = static_cast<LightNode*>(root->lights.items[i]);
      ZAxis(l->renderMatrix, l->frameDirection);
    }
    SoftSetupMesh(root, camera, wire, ortho);
  }
  // Clearing also happens without a camera or top node, giving an empty picture. It sets the fog
  // colour as well, so without clearing the earlier one stays. Pixels are stored blue first.
  if (clear) {
    const int32_t red = ClearByte(r), green = ClearByte(g), blue = ClearByte(b);
    SetFogColor(red << 16 | green << 8 | blue);
    for (int32_t y = 0; y < view.height; y++) {
      uint8_t* px = view.pixels + static_cast<int64_t>(y) * view.pitch;
      for (int32_t x = 0; x < view.width; x++, px += 3)
        px[0] = static_cast<uint8_t>(blue), px[1] = static_cast<uint8_t>(green), px[2] = static_cast<uint8_t>(red);
    }
  }
  if (camera == nullptr || top == nullptr) return;
  if (wire)
    SoftDrawWire(root, view);
  else
    SoftRasterize(root, camera, view);
}
