/*
 * Draws the translucent mesh faces, particle shapes and sprites of a frame, sorted from the
 * largest depth to the smallest. Collect copies them into records with a depth key; pointers to
 * the records are sorted by key and then grouped by their material's transparency order. One loop
 * draws them singly, with the additive emitters put in once, before the first order above 0. The
 * record, pointer and stack arrays live in the scene root and keep their storage between frames.
 */
#include "transparent.h"

#include <algorithm>

#include "camera.h"
#include "material.h"
#include "mesh.h"
#include "node_kinds.h"
#include "particles.h"
#include "platform/gl/gl.h"
#include "render_groups.h"
#include "scene_root.h"
#include "sprites.h"
#include "texture.h"

namespace {

// Clip-space z of a camera-space point.
float Depth(const KMatrix& p, const float v[3]) { return v[0] * p.m[2] + v[1] * p.m[6] + v[2] * p.m[10] + p.m[14]; }

// Collect fills in sprite or face by kind, never both, so the kind decides which pointer may be
// followed.
const Material* MaterialOf(const TransparentFace* f) {
  return f->kind == kTransparentSprite ? f->sprite->material : f->face->material;
}

// With w = 0 the matrix's translation drops out, as a direction needs.
KVector3 Turned(const KMatrix& r, const KVector3& v) {
  KVector4 out;
  TransformPointV4(&out, r, KVector4(v.x, v.y, v.z, 0));
  return KVector3(out.x, out.y, out.z);
}

// A record of a visible mesh's translucent face; false (no record) when a
// vertex index reaches no vertex.
bool MeshFace(const MeshNode* mesh, const TopologyFace* f, const KMatrix& r, const KMatrix& projection,
              TransparentFace* out) {
  const Topology* t = mesh->displayedTopology;
  out->kind = kTransparentMeshFace;
  out->face = f;
  // For a topology that joins ancestor vertices the normals come from TopologyFaceNormalsShared,
  // already in camera space; the others are in object space and need turning.
  const KVector3 n = t->usesAncestorVertices == 1 ? f->normal : Turned(r, f->normal);
  out->faceNormal[0] = n.x, out->faceNormal[1] = n.y, out->faceNormal[2] = n.z;
  for (int k = 0; k < 3; k++) {
    int32_t i = f->vertexIndex[k];
    const MeshNode* owner = mesh;
    // Ancestor indices resolve to a mesh and to an index in it, so i and owner change together; a
    // plain index only needs a bounds check.
    if (f->ancestorRefs)
      owner = MeshVertexOwner(mesh, f->vertexIndex[k], &i);
    else if (i < 0 || static_cast<size_t>(i) >= mesh->viewVertices.size())
      owner = nullptr;
    if (owner == nullptr) return false;
    const auto at = static_cast<size_t>(i);
    const TopologyVertex& v = owner->displayedTopology->vertices[at];
    out->positions[k] = owner->viewVertices[at];
    // A pointer, not a copy: the topology's vertices must stay in place until the face is drawn.
    out->vertexColors[k] = &v.color1;
    // Prepared camera-space normals are wanted for ancestor faces when the owner's lighting was
    // prepared, and for others unless the topology is static without ancestor vertices. Otherwise,
    // or when the array is too short, the object-space normal is turned here.
    const bool own = f->ancestorRefs ? owner->lightingPrepared != 0 : !(t->isStatic && !t->usesAncestorVertices);
    out->vertexNormals[k] =
        own && at < owner->viewVertexNormals.size() ? owner->viewVertexNormals[at] : Turned(r, v.normal);
    out->depths[k] = Depth(projection, &out->positions[k].x);
  }
  // The corner with the smallest depth stands for the whole face: depths 4, 7 and 9 give key 4.
  out->key = std::min({out->depths[0], out->depths[1], out->depths[2]});
  return true;
}

// Whether each index of the face names a vertex of the shape itself.
bool ShapeFaceValid(const Topology* shape, const TopologyFace* f) {
  for (int32_t i : f->vertexIndex)
    if (i < 0 || static_cast<size_t>(i) >= shape->vertices.size()) return false;
  return true;
}

// A record of a translucent face of a particle's shape, placed by the
// particle's matrix, in the particle's colour.
TransparentFace ParticleFace(const Topology* shape, const TopologyFace* f, const KMatrix& m, const float colour[4],
                             const KMatrix& projection) {
  TransparentFace out;
  out.kind = kTransparentParticleFace;
  out.face = f;
  for (int k = 0; k < 3; k++) {
    const KVector3& v = shape->vertices[static_cast<size_t>(f->vertexIndex[k])].position;
    KVector4 placed;
    TransformPointV4(&placed, m, KVector4(v.x, v.y, v.z, 1));
    out.positions[k] = KVector3(placed.x, placed.y, placed.z);
    out.depths[k] = Depth(projection, &out.positions[k].x);
  }
  for (int c = 0; c < 4; c++) out.colour[c] = colour[c];
  out.key = std::min({out.depths[0], out.depths[1], out.depths[2]});
  return out;
}

// The live particles of the ordinary emitters in range.
void CollectParticles(SceneRoot* root, const CameraNode* camera, std::vector<TransparentFace>& faces) {
  // The rotation depends on the camera alone and is worked out once; the matrix below is made once
  // per particle and serves all its faces.
  const KMatrix rotation = ParticleCameraRotation(camera->viewAngles);
  for (int32_t i = 0; i < root->emitters.count; i++) {
    auto* e = static_cast<const EmitterNode*>(root->emitters.items[i]);
    // Additive emitters are left out because SceneDrawTransparent has them drawn by a call of
    // their own.
    if (!e->inRange || (e->stateFlags & kEmitterHadLive) == 0 || (e->mask & PCL_ADDITIVE) != 0) continue;
    for (const ParticleSlot& slot : e->slots) {
      const Topology* shape = slot.tmpl != nullptr ? slot.tmpl->shape : nullptr;
      if (shape == nullptr || shape->groups == nullptr) continue;
      for (int32_t k = 0; k < slot.particles.count; k++) {
        auto* p = static_cast<const Particle*>(slot.particles.items[k]);
        const KMatrix m = ParticleMatrix(slot.tmpl, p, rotation, camera->viewMatrix);
        for (const TopologyFace* f : shape->groups->translucentFaces)
          if (ShapeFaceValid(shape, f)) faces.push_back(ParticleFace(shape, f, m, p->color, camera->projection));
      }
    }
  }
}

// The translucent faces of the visible meshes, of the particles' shapes,
// then the sprites with a translucent material.
void Collect(SceneRoot* root, const CameraNode* camera, std::vector<TransparentFace>& faces) {
  faces.clear();
  for (int32_t i = 0; i < root->meshes.count; i++) {
    auto* mesh = static_cast<const MeshNode*>(root->meshes.items[i]);
    const Topology* t = mesh->displayedTopology;
    if (!mesh->visible || t == nullptr || t->groups == nullptr) continue;
    const KMatrix r = MeshNormalMatrix(mesh);
    for (const TopologyFace* f : t->groups->translucentFaces) {
      TransparentFace record;
      if (MeshFace(mesh, f, r, camera->projection, &record)) faces.push_back(record);
    }
  }
  CollectParticles(root, camera, faces);
  for (int32_t i = 0; i < root->sprites.count; i++) {
    auto* s = static_cast<const SpriteNode*>(root->sprites.items[i]);
    if (!s->inRange || s->material == nullptr || !MaterialHasType(s->material, MAT_TRANSP)) continue;
    TransparentFace& f = faces.emplace_back();
    f.kind = kTransparentSprite;
    f.sprite = s;
    f.key = Depth(camera->projection, s->renderPosition);
  }
}

// The wrap mode belongs to the bound texture, not to the face, so it is set again for each
// textured primitive, and only after Texturing has returned true.
void Wrap(GLenum axis, bool clamp) { Gl().TexParameteri(GL_TEXTURE_2D, axis, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT); }

// Binds the material's texture when it is loaded (and not bound already);
// false for an untextured primitive.
bool Texturing(const Material* m, const Texture** remembered) {
  const GlCalls& gl = Gl();
  if (!MaterialHasType(m, MAT_TEXTURED) || m->texture == nullptr || !m->texture->loaded) {
    gl.Disable(GL_TEXTURE_2D);
    return false;
  }
  gl.Enable(GL_TEXTURE_2D);
  // The remembered texture runs through the whole draw loop, so neighbours with the same texture
  // share one bind; an untextured primitive in between does not reset it.
  if (m->texture != *remembered) {
    TextureBind(m->texture);
    *remembered = m->texture;
  }
  return true;
}

// Flat in the particle's colour; the material gives only the texture.
void DrawParticleFace(const TransparentFace* f, const Texture** remembered) {
  const GlCalls& gl = Gl();
  const TopologyFace* face = f->face;
  const bool textured = Texturing(face->material, remembered);
  if (textured) {
    Wrap(GL_TEXTURE_WRAP_S, face->uv1InRangeU != 0);
    Wrap(GL_TEXTURE_WRAP_T, face->uv1InRangeV != 0);
  }
  gl.ShadeModel(GL_FLAT);
  gl.Color4f(f->colour[0], f->colour[1], f->colour[2], f->colour[3]);
  gl.Begin(GL_TRIANGLES);
  for (int k = 0; k < 3; k++) {
    if (textured) gl.TexCoord2fv(&face->uv1[k].u);
    gl.Vertex3fv(&f->positions[k].x);
  }
  gl.End();
}

void DrawMeshFace(const TransparentFace* f, const Texture** remembered) {
  const GlCalls& gl = Gl();
  const TopologyFace* face = f->face;
  const Material* m = face->material;
  const float a = m->alpha;
  const bool textured = Texturing(m, remembered);
  const bool colour1 = MaterialHasType(m, MAT_COLOR1), vertex = colour1 && MaterialHasType(m, MAT_COLOR_VERTEX);
  // OpenGL generates the texture coordinates here, so normals are sent in place of uv1, and the
  // material's colours are passed over for white. The generation must be switched off again, or
  // later primitives would lose their own coordinates.
  if (textured && MaterialHasType(m, MAT_ENV)) {
    const bool smooth = MaterialHasType(m, MAT_GOURAUD);
    Wrap(GL_TEXTURE_WRAP_S, false);
    Wrap(GL_TEXTURE_WRAP_T, false);
    gl.Enable(GL_TEXTURE_GEN_S);
    gl.Enable(GL_TEXTURE_GEN_T);
    gl.ShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    gl.Color4f(1, 1, 1, a);
    gl.Begin(GL_TRIANGLES);
    if (!smooth) gl.Normal3fv(f->faceNormal);
    for (int k = 0; k < 3; k++) {
      if (smooth) gl.Normal3fv(&f->vertexNormals[k].x);
      gl.Vertex3fv(&f->positions[k].x);
    }
    gl.End();
    gl.Disable(GL_TEXTURE_GEN_S);
    gl.Disable(GL_TEXTURE_GEN_T);
    return;
  }
  if (textured) {
    Wrap(GL_TEXTURE_WRAP_S, face->uv1InRangeU != 0);
    Wrap(GL_TEXTURE_WRAP_T, face->uv1InRangeV != 0);
  }
  gl.ShadeModel(vertex ? GL_SMOOTH : GL_FLAT);
  if (!vertex) {
    const float white[3] = {1, 1, 1};
    // The material's first colour wins, then white under a texture, then the flat colour; alpha
    // comes from the material in each case.
    const float* c = colour1 ? m->faceColor1Rgb : textured ? white : m->flatColorRgb;
    gl.Color4f(c[0], c[1], c[2], a);
  }
  gl.Begin(GL_TRIANGLES);
  for (int k = 0; k < 3; k++) {
    if (vertex) gl.Color4f(f->vertexColors[k]->x, f->vertexColors[k]->y, f->vertexColors[k]->z, a);
    if (textured) gl.TexCoord2fv(&face->uv1[k].u);
    gl.Vertex3fv(&f->positions[k].x);
  }
  gl.End();
}

void DrawSprite(const SpriteNode* s, float roll, const Texture** remembered) {
  const GlCalls& gl = Gl();
  const Material* m = s->material;
  const float a = m->alpha;
  const bool colour1 = MaterialHasType(m, MAT_COLOR1), vertex = colour1 && MaterialHasType(m, MAT_COLOR_VERTEX);
  SpritePlaceGl(s, roll);
  const bool textured = Texturing(m, remembered);
  if (textured && MaterialHasType(m, MAT_ENV)) {
    Wrap(GL_TEXTURE_WRAP_S, false);
    Wrap(GL_TEXTURE_WRAP_T, false);
    gl.ShadeModel(GL_FLAT);
    gl.Enable(GL_TEXTURE_GEN_S);
    gl.Enable(GL_TEXTURE_GEN_T);
    gl.Color4f(1, 1, 1, a);
    const float facing[3] = {0, 0, 1};
    gl.Normal3fv(facing);
    SpriteDrawQuad(s, nullptr, a, nullptr);
    gl.Disable(GL_TEXTURE_GEN_S);
    gl.Disable(GL_TEXTURE_GEN_T);
  } else {
    if (textured) {
      Wrap(GL_TEXTURE_WRAP_S, s->clampS != 0);
      Wrap(GL_TEXTURE_WRAP_T, s->clampT != 0);
    }
    gl.ShadeModel(vertex ? GL_SMOOTH : GL_FLAT);
    if (!vertex) {
      const float white[3] = {1, 1, 1};
      const float* c = colour1 ? m->faceColor1Rgb : textured ? white : m->flatColorRgb;
      gl.Color4f(c[0], c[1], c[2], a);
    }
    SpriteDrawQuad(s, vertex ? s->colors : nullptr, a, textured ? s->texCoords : nullptr);
  }
  // Undoes the placement made by SpritePlaceGl, because mesh and particle faces are already in
  // camera space and are drawn with the identity matrix.
  gl.LoadIdentity();
}

}  // namespace

// A quicksort in descending key order with its own stack of lo, hi pairs, switching to insertion
// for short ranges. Ranges waiting on the stack do not overlap, and those pushed after a split
// hold at least two items, so 2 * n entries are enough. Equal keys may change places in long
// ranges.
void SortTransparentFaces(std::vector<TransparentFace*>& items, std::vector<int32_t>& stack) {
  const int32_t n = static_cast<int32_t>(items.size());
  if (n == 0) return;
  stack.resize(static_cast<size_t>(2 * n));
  size_t top = 0;
  stack[top++] = 0;
  stack[top++] = n - 1;
  while (top > 0) {
    const int32_t hi = stack[--top], lo = stack[--top];
    // Up to 16 items are sorted by insertion: keys 3, 9, 5 become 9, 5, 3.
    if (hi - lo <= 15) {
      for (int32_t k = lo + 1; k <= hi; k++) {
        TransparentFace* x = items[static_cast<size_t>(k)];
        int32_t j = k - 1;
        for (; j >= lo && items[static_cast<size_t>(j)]->key < x->key; j--)
          items[static_cast<size_t>(j + 1)] = items[static_cast<size_t>(j)];
        items[static_cast<size_t>(j + 1)] = x;
      }
      continue;
    }
    // The last item is the pivot and stays at hi during the scans. It stops the upward scan, since
    // its key is not greater than itself; j > 0 stops the downward one.
    const float p = items[static_cast<size_t>(hi)]->key;
    int32_t i = lo, j = hi;
    for (;;) {
      while (items[static_cast<size_t>(i)]->key > p) i++;
      do j--;
      while (j > 0 && items[static_cast<size_t>(j)]->key < p);
      if (i >= j) break;
      std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
    }
    // The pivot goes to i, its final place: larger keys lie before it, and none after it is
    // larger.
    std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(hi)]);
    // A side of one item or none needs no range.
    if (lo < i - 1) stack[top++] = lo, stack[top++] = i - 1;
    if (i + 1 < hi) stack[top++] = i + 1, stack[top++] = hi;
  }
}

void SceneDrawTransparent(SceneRoot* root, const CameraNode* camera) {
  TransparentArrays& t = root->transparent;
  Collect(root, camera, t.faces);
  t.drawOrder.resize(t.faces.size());
  // Pointers are taken only now that faces has its final size, as growth could leave them
  // dangling.
  for (size_t i = 0; i < t.faces.size(); i++) t.drawOrder[i] = &t.faces[i];
  SortTransparentFaces(t.drawOrder, t.sortStack);
  Gl().LoadIdentity();
  // By transparency order, and within one order in draw order.
  t.byOrder.clear();
  for (size_t i = 0; i < t.drawOrder.size(); i++)
    t.byOrder.emplace_back(MaterialOf(t.drawOrder[i])->transparencyOrder, static_cast<int32_t>(i));
  // Pairs compare by order, then by position in the depth order: orders 1, 0, 0 at positions 0, 1,
  // 2 become (0,1), (0,2), (1,0).
  std::sort(t.byOrder.begin(), t.byOrder.end());
  const Texture* remembered = nullptr;
  bool additiveDrawn = false;
  for (auto [order, at] : t.byOrder) {
    if (order > 0 && !additiveDrawn) {
      SceneDrawAdditiveEmitters(root, camera);
      additiveDrawn = true;
    }
    const TransparentFace* f = t.drawOrder[static_cast<size_t>(at)];
    if (f->kind == kTransparentSprite)
      DrawSprite(f->sprite, camera->viewAngles[2], &remembered);
    else if (f->kind == kTransparentParticleFace)
      DrawParticleFace(f, &remembered);
    else
      DrawMeshFace(f, &remembered);
  }
  // Also reached when nothing was collected, so the emitters get their one call in each case.
  if (!additiveDrawn) SceneDrawAdditiveEmitters(root, camera);
}
