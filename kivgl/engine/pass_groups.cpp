/*
 * Sends a topology's grouped faces to OpenGL in immediate mode, with one entry point each for the
 * base, second-texture, lighting and fog passes. Positions, colours and normals come through small
 * resolvers that read either the mesh or the topology, so the drawing loops are the same for both.
 * FaceCorners runs before a face sends its first vertex, so a face is dropped whole or not at all.
 * Render state carries over between calls: the texture is bound before its wrap mode is set, and
 * what a pass leaves enabled stays set for the caller.
 */
#include "pass_groups.h"

#include "material.h"
#include "platform/gl/gl.h"
#include "render_groups.h"
#include "texture.h"

namespace {

// The topology's vertex of an own index, null for an ancestor one.
const TopologyVertex* OwnVertex(const Topology* t, int32_t i) {
  return i >= 0 && i < t->vertexCount ? &t->vertices[static_cast<size_t>(i)] : nullptr;
}

// With a mesh, the index may lead to an ancestor's vertex. Without one, only the topology's own
// vertices count and other indices give null, which makes FaceCorners reject the face.
const KVector3* Corner(const PassSource& s, int32_t index) {
  if (s.mesh != nullptr) return MeshVertexResolved(s.mesh, index);
  const TopologyVertex* v = OwnVertex(s.topology, index);
  return v != nullptr ? &v->position : nullptr;
}

const KVector3& FaceNormal(const PassSource& s, const TopologyFace* f) {
  if (s.mesh == nullptr) return f->normal;
  // The function returns a reference, so the fallback has to be static to outlive the call.
  static const KVector3 kZero(0, 0, 0);
  size_t i = static_cast<size_t>(f->faceIndex);
  return f->faceIndex >= 0 && i < s.mesh->viewFaceNormals.size() ? s.mesh->viewFaceNormals[i] : kZero;
}

// A corner's vertex colour of the first or second set: an ancestor vertex
// takes its own mesh's.
const float* VertexColor(const PassSource& s, const TopologyFace* f, int k, bool second = false) {
  static const float kWhite[3] = {1, 1, 1};
  int32_t j = f->vertexIndex[k];
  const Topology* t = s.topology;
  if (s.mesh != nullptr) {
    // The owner lookup also rewrites j as an index into the owner's topology, so t and j must
    // change together before OwnVertex is called.
    const MeshNode* owner = MeshVertexOwner(s.mesh, j, &j);
    t = owner != nullptr ? owner->displayedTopology : nullptr;
  }
  const TopologyVertex* v = t != nullptr ? OwnVertex(t, j) : nullptr;
  if (v == nullptr) return kWhite;
  return second ? &v->color2.x : &v->color1.x;
}

// A corner's normal in the smooth lighting and environment groups: its
// mesh's per-frame normal, or, when that mesh has none this frame (drawn
// from lists), its topology's normal turned by that mesh's own rotation.
KVector3 VertexNormal(const PassSource& s, const TopologyFace* f, int k) {
  int32_t j = f->vertexIndex[k];
  if (s.mesh == nullptr) {
    const TopologyVertex* v = OwnVertex(s.topology, j);
    return v != nullptr ? v->normal : f->normal;
  }
  const MeshNode* owner = MeshVertexOwner(s.mesh, j, &j);
  if (owner == nullptr) return FaceNormal(s, f);
  size_t i = static_cast<size_t>(j);
  if (owner->lightingPrepared && i < owner->viewVertexNormals.size()) return owner->viewVertexNormals[i];
  const TopologyVertex* v = OwnVertex(owner->displayedTopology, j);
  if (v == nullptr) return FaceNormal(s, f);
  // Turns a copy, so the topology keeps its normal in its own space for the next call.
  KVector3 n = v->normal;
  n *= MeshNormalMatrix(owner);
  return n;
}

// Clamp a coordinate whose values stay in [0, 1], repeat it otherwise.
void SetWrap(int bucket) {
  // The value 2 in the bucket number repeats s and the value 1 repeats t: bucket 2 repeats s and
  // clamps t, bucket 3 repeats both. The wrap mode belongs to the bound texture, so this must
  // follow TextureBind and run again for each bucket drawn.
  const GlCalls& gl = Gl();
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (bucket & 2) != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (bucket & 1) != 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

// The coordinates and colours a bucket is drawn with.
enum class Layer { kUntextured, kFirst, kSecond };

// A bucket's vertex-coloured faces smooth, then its face-coloured and other
// faces flat in one primitive; the second texture's colours take the
// material's opacity as alpha.
void DrawBucket(const PassSource& s, const FaceBucket& b, Layer layer) {
  const GlCalls& gl = Gl();
  static const float kWhite[3] = {1, 1, 1};
  const bool second = layer == Layer::kSecond;
  // Color3fv sets alpha to 1, so only the second-texture layer carries an alpha of its own.
  auto colour = [&](const float rgb[3], const Material* m) {
    if (second)
      gl.Color4f(rgb[0], rgb[1], rgb[2], m->textureBisAlpha);
    else
      gl.Color3fv(rgb);
  };
  // glVertex emits a corner with the current attributes, so colour and texture coordinates have to
  // be set before it.
  auto corner = [&](const TopologyFace* f, int k, const KVector3* p) {
    if (layer != Layer::kUntextured) gl.TexCoord2fv(second ? &f->uv2[k].u : &f->uv1[k].u);
    gl.Vertex3fv(&p->x);
  };
  const KVector3* p[3];
  if (!b.vertexColorFaces.empty()) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLES);
    for (const TopologyFace* f : b.vertexColorFaces) {
      // Skipping before any vertex is sent keeps the vertices in threes; a face dropped halfway
      // would shift every later triangle of the primitive.
      if (!FaceCorners(s, f, p)) continue;
      for (int k = 0; k < 3; k++) {
        colour(VertexColor(s, f, k, second), f->material);
        corner(f, k, p[k]);
      }
    }
    gl.End();
  }
  // The shade model cannot change between glBegin and glEnd, so the flat faces need a primitive of
  // their own.
  if (!b.faceColorFaces.empty() || !b.otherFaces.empty()) {
    gl.ShadeModel(GL_FLAT);
    gl.Begin(GL_TRIANGLES);
    for (int list = 0; list < 2; list++)
      for (const TopologyFace* f : list == 0 ? b.faceColorFaces : b.otherFaces) {
        if (!FaceCorners(s, f, p)) continue;
        const Material* m = f->material;
        // Without a texture the other faces show the material's flat colour; under one they are
        // white, which leaves the texels unchanged when the two are modulated.
        const float* other = layer == Layer::kUntextured ? m->flatColorRgb : kWhite;
        colour(list == 1 ? other : second ? m->faceColor2Rgb : m->faceColor1Rgb, m);
        for (int k = 0; k < 3; k++) corner(f, k, p[k]);
      }
    gl.End();
  }
}

// The texture groups of the base pass or of the second-texture pass.
void DrawTextureGroups(const PassSource& s, const std::vector<TextureGroup>& groups, Layer layer) {
  const GlCalls& gl = Gl();
  for (const TextureGroup& g : groups) {
    TextureBind(g.texture);
    // Only the second-texture layer sets the alpha test for each group, dropping fragments of zero
    // alpha. The first layer keeps the test its caller chose, as the alpha-tested groups of the
    // base pass need.
    if (layer == Layer::kSecond) {
      if (g.texture->hasAlpha) {
        gl.Enable(GL_ALPHA_TEST);
        gl.AlphaFunc(GL_NOTEQUAL, 0);
      } else {
        gl.Disable(GL_ALPHA_TEST);
      }
    }
    for (int bucket = 0; bucket < 4; bucket++) {
      if (g.buckets[bucket].Empty()) continue;
      SetWrap(bucket);
      DrawBucket(s, g.buckets[bucket], layer);
    }
  }
}

// Sphere-mapped groups: bucket 3 only, white, with normals.
void DrawEnvironmentGroups(const PassSource& s) {
  // Reads groups without a null test, so the caller has to check it first.
  const std::vector<TextureGroup>& groups = s.topology->groups->envGroups;
  if (groups.empty()) return;
  const GlCalls& gl = Gl();
  const KVector3* p[3];
  // Texture coordinates are generated from here on, so the loops send normals and no coordinates.
  // The generation mode is not set here and must already be in place.
  gl.Enable(GL_TEXTURE_GEN_S);
  gl.Enable(GL_TEXTURE_GEN_T);
  for (const TextureGroup& g : groups) {
    TextureBind(g.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const FaceBucket& b = g.buckets[3];
    if (!b.vertexColorFaces.empty()) {
      gl.ShadeModel(GL_SMOOTH);
      gl.Color3f(1, 1, 1);
      gl.Begin(GL_TRIANGLES);
      for (const TopologyFace* f : b.vertexColorFaces) {
        if (!FaceCorners(s, f, p)) continue;
        for (int k = 0; k < 3; k++) {
          const KVector3 n = VertexNormal(s, f, k);
          gl.Normal3fv(&n.x);
          gl.Vertex3fv(&p[k]->x);
        }
      }
      gl.End();
    }
    if (!b.faceColorFaces.empty()) {
      gl.ShadeModel(GL_FLAT);
      gl.Color3f(1, 1, 1);
      gl.Begin(GL_TRIANGLES);
      for (const TopologyFace* f : b.faceColorFaces) {
        if (!FaceCorners(s, f, p)) continue;
        // One normal before the three vertices serves the whole face, since it stays current until
        // the next one.
        gl.Normal3fv(&FaceNormal(s, f).x);
        for (int k = 0; k < 3; k++) gl.Vertex3fv(&p[k]->x);
      }
      gl.End();
    }
  }
  // Left enabled, generation would override the coordinates sent by later textured draws.
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
}

}  // namespace

// Stops at the first corner without a vertex, so the entries of out are usable only when the
// result is true.
bool FaceCorners(const PassSource& s, const TopologyFace* f, const KVector3* out[3]) {
  for (int k = 0; k < 3; k++)
    if ((out[k] = Corner(s, f->vertexIndex[k])) == nullptr) return false;
  return true;
}

void DrawBaseGroups(const PassSource& s) {
  const Topology* t = s.topology;
  const GlCalls& gl = Gl();
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_ALPHA_TEST);
  if (t->groups) DrawBucket(s, t->groups->plainFaces, Layer::kUntextured);
  // Enabled before the groups test, so texturing is on at return even for a topology without
  // groups.
  gl.Enable(GL_TEXTURE_2D);
  if (!t->groups) return;
  DrawTextureGroups(s, t->groups->texturedGroups, Layer::kFirst);
  if (!t->groups->alphaTestGroups.empty()) {
    gl.Enable(GL_ALPHA_TEST);
    // The comparison is strict: an 8-bit alpha of 179 (0.702) passes and 178 (0.698) is dropped.
    // The test is switched off again before the environment groups.
    gl.AlphaFunc(GL_GREATER, 0.7f);
    DrawTextureGroups(s, t->groups->alphaTestGroups, Layer::kFirst);
    gl.Disable(GL_ALPHA_TEST);
  }
  DrawEnvironmentGroups(s);
}

// Blending is left as the caller set it, and the alpha test stays as the last group drawn left it.
void DrawSecondTextureGroups(const PassSource& s) {
  Gl().Enable(GL_TEXTURE_2D);
  if (s.topology->groups) DrawTextureGroups(s, s.topology->groups->secondTextureGroups, Layer::kSecond);
}

void DrawLightingGroups(const PassSource& s) {
  const Topology* t = s.topology;
  if (!t->groups) return;
  const GlCalls& gl = Gl();
  const KVector3* p[3];
  // Smooth groups go first, then flat ones; the shade model is not touched, so the difference lies
  // in the normals sent.
  for (bool smooth : {true, false})
    for (const MaterialGroup& g : smooth ? t->groups->smoothLitGroups : t->groups->flatLitGroups) {
      const Material* m = g.material;
      gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m->ambient);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuse);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->specular);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, m->emission);
      gl.Begin(GL_TRIANGLES);
      for (const TopologyFace* f : g.faces) {
        if (!FaceCorners(s, f, p)) continue;
        for (int k = 0; k < 3; k++) {
          // A flat face repeats its one normal at all three corners, while a smooth face looks up
          // a normal for each.
          const KVector3 n = smooth ? VertexNormal(s, f, k) : FaceNormal(s, f);
          gl.Normal3fv(&n.x);
          gl.Vertex3fv(&p[k]->x);
        }
      }
      gl.End();
    }
}

void DrawFogGroups(const PassSource& s) {
  const Topology* t = s.topology;
  if (!t->groups || t->groups->unlitGroups.empty()) return;
  const GlCalls& gl = Gl();
  gl.ShadeModel(GL_FLAT);
  const KVector3* p[3];
  for (const MaterialGroup& g : t->groups->unlitGroups) {
    // Transparent materials are left out before glBegin, so no empty primitive is opened for them.
    if (MaterialHasType(g.material, MAT_TRANSP)) continue;
    gl.Begin(GL_TRIANGLES);
    for (const TopologyFace* f : g.faces) {
      if (!FaceCorners(s, f, p)) continue;
      gl.Color3f(0.5f, 0.5f, 0.5f);
      for (int k = 0; k < 3; k++) gl.Vertex3fv(&p[k]->x);
    }
    gl.End();
  }
}
