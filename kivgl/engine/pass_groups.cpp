#include "pass_groups.h"

#include "material.h"
#include "platform/gl/gl.h"
#include "render_groups.h"

namespace {

// The topology's vertex of an own index, null for an ancestor one.
const TopologyVertex* OwnVertex(const Topology* t, int32_t i) {
  return i >= 0 && i < t->vertexCount ? &t->vertices[static_cast<size_t>(i)] : nullptr;
}

const KVector3* Corner(const PassSource& s, int32_t index) {
  if (s.mesh != nullptr) return MeshVertexResolved(s.mesh, index);
  const TopologyVertex* v = OwnVertex(s.topology, index);
  return v != nullptr ? &v->position : nullptr;
}

const KVector3& FaceNormal(const PassSource& s, const TopologyFace* f) {
  if (s.mesh == nullptr) return f->normal;
  static const KVector3 kZero(0, 0, 0);
  size_t i = static_cast<size_t>(f->faceIndex);
  return f->faceIndex >= 0 && i < s.mesh->viewFaceNormals.size() ? s.mesh->viewFaceNormals[i] : kZero;
}

// A corner's vertex colour: an ancestor vertex takes its own mesh's.
const float* VertexColor(const PassSource& s, const TopologyFace* f, int k) {
  static const float kWhite[3] = {1, 1, 1};
  int32_t j = f->vertexIndex[k];
  const Topology* t = s.topology;
  if (s.mesh != nullptr) {
    const MeshNode* owner = MeshVertexOwner(s.mesh, j, &j);
    t = owner != nullptr ? owner->displayedTopology : nullptr;
  }
  const TopologyVertex* v = t != nullptr ? OwnVertex(t, j) : nullptr;
  return v != nullptr ? &v->color1.x : kWhite;
}

// A corner's normal in the smooth lighting groups: its mesh's per-frame
// normal, or, when that mesh has none this frame, its topology's normal
// turned by this mesh's rotation r.
KVector3 VertexNormal(const PassSource& s, const TopologyFace* f, int k, const KMatrix& r) {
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
  KVector3 n = v->normal;
  n *= r;
  return n;
}

}  // namespace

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
  if (t->groups) {
    const FaceBucket& plain = t->groups->plainFaces;
    const KVector3* p[3];
    if (!plain.vertexColorFaces.empty()) {
      gl.ShadeModel(GL_SMOOTH);
      gl.Begin(GL_TRIANGLES);
      for (const TopologyFace* f : plain.vertexColorFaces) {
        if (!FaceCorners(s, f, p)) continue;
        for (int k = 0; k < 3; k++) {
          gl.Color3fv(VertexColor(s, f, k));
          gl.Vertex3fv(&p[k]->x);
        }
      }
      gl.End();
    }
    if (!plain.faceColorFaces.empty() || !plain.otherFaces.empty()) {
      gl.ShadeModel(GL_FLAT);
      gl.Begin(GL_TRIANGLES);
      for (int list = 0; list < 2; list++)
        for (const TopologyFace* f : list == 0 ? plain.faceColorFaces : plain.otherFaces) {
          if (!FaceCorners(s, f, p)) continue;
          gl.Color3fv(list == 0 ? f->material->faceColor1Rgb : f->material->flatColorRgb);
          for (int k = 0; k < 3; k++) gl.Vertex3fv(&p[k]->x);
        }
      gl.End();
    }
  }
  gl.Enable(GL_TEXTURE_2D);
}

void DrawSecondTextureGroups(const PassSource&) { Gl().Enable(GL_TEXTURE_2D); }

void DrawLightingGroups(const PassSource& s) {
  const Topology* t = s.topology;
  if (!t->groups) return;
  const GlCalls& gl = Gl();
  const KVector3* p[3];
  const KMatrix r = s.mesh != nullptr ? MeshNormalMatrix(s.mesh) : KMatrix();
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
          const KVector3 n = smooth ? VertexNormal(s, f, k, r) : FaceNormal(s, f);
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
