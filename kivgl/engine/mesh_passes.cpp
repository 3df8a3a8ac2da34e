#include "mesh_passes.h"

#include "material.h"
#include "platform/gl/gl.h"
#include "render_groups.h"

namespace {

const KVector3* Corner(const MeshNode* mesh, const TopologyFace* f, int k) {
  return MeshVertexResolved(mesh, f->vertexIndex[k]);
}

bool Resolved(const MeshNode* mesh, const TopologyFace* f, const KVector3* out[3]) {
  for (int k = 0; k < 3; k++)
    if ((out[k] = Corner(mesh, f, k)) == nullptr) return false;
  return true;
}

// The topology's vertex of an own index, null for an ancestor one.
const TopologyVertex* OwnVertex(const Topology* t, int32_t i) {
  return i >= 0 && i < t->vertexCount ? &t->vertices[static_cast<size_t>(i)] : nullptr;
}

const KVector3& FaceNormal(const MeshNode* mesh, const TopologyFace* f) {
  static const KVector3 kZero(0, 0, 0);
  size_t i = static_cast<size_t>(f->faceIndex);
  return f->faceIndex >= 0 && i < mesh->viewFaceNormals.size() ? mesh->viewFaceNormals[i] : kZero;
}

}  // namespace

void MeshPrepareLighting(MeshNode* mesh) {
  const Topology* t = mesh->displayedTopology;
  if (t == nullptr || t->faceCount < 1 || t->vertexCount < 1) {
    mesh->viewFaceNormals.clear();
    mesh->viewVertexNormals.clear();
    return;
  }
  mesh->viewFaceNormals.resize(static_cast<size_t>(t->faceCount));
  mesh->viewVertexNormals.resize(static_cast<size_t>(t->vertexCount));
  // Rotation and scale of the render matrix; ancestor-sharing topologies
  // already hold camera-space normals.
  KMatrix r = mesh->renderMatrix;
  r.m[3] = r.m[7] = r.m[11] = r.m[12] = r.m[13] = r.m[14] = 0;
  r.m[15] = 1;
  auto view = [&](KVector3 n) {
    if (!t->usesAncestorVertices) n *= r;
    return n;
  };
  for (int32_t i = 0; i < t->faceCount; i++)
    mesh->viewFaceNormals[static_cast<size_t>(i)] = view(t->faces[static_cast<size_t>(i)].normal);
  for (int32_t i = 0; i < t->vertexCount; i++)
    mesh->viewVertexNormals[static_cast<size_t>(i)] = view(t->vertices[static_cast<size_t>(i)].normal);
}

void MeshDrawBasePass(const MeshNode* mesh) {
  const Topology* t = mesh->displayedTopology;
  if (t == nullptr || !t->groups) return;
  const GlCalls& gl = Gl();
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_ALPHA_TEST);
  const FaceBucket& plain = t->groups->plainFaces;
  const KVector3* p[3];
  if (!plain.vertexColorFaces.empty()) {
    gl.ShadeModel(GL_SMOOTH);
    gl.Begin(GL_TRIANGLES);
    for (const TopologyFace* f : plain.vertexColorFaces) {
      if (!Resolved(mesh, f, p)) continue;
      for (int k = 0; k < 3; k++) {
        const TopologyVertex* v = OwnVertex(t, f->vertexIndex[k]);
        static const float kWhite[3] = {1, 1, 1};
        gl.Color3fv(v != nullptr ? &v->color1.x : kWhite);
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
        if (!Resolved(mesh, f, p)) continue;
        gl.Color3fv(list == 0 ? f->material->faceColor1Rgb : f->material->flatColorRgb);
        for (int k = 0; k < 3; k++) gl.Vertex3fv(&p[k]->x);
      }
    gl.End();
  }
  gl.Enable(GL_TEXTURE_2D);
}

void MeshDrawLightingPass(const MeshNode* mesh) {
  const Topology* t = mesh->displayedTopology;
  if (t == nullptr || !t->groups) return;
  const GlCalls& gl = Gl();
  const KVector3* p[3];
  for (bool smooth : {true, false})
    for (const MaterialGroup& g : smooth ? t->groups->smoothLitGroups : t->groups->flatLitGroups) {
      const Material* m = g.material;
      gl.Materialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m->ambient);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuse);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->specular);
      gl.Materialfv(GL_FRONT_AND_BACK, GL_EMISSION, m->emission);
      gl.Begin(GL_TRIANGLES);
      for (const TopologyFace* f : g.faces) {
        if (!Resolved(mesh, f, p)) continue;
        for (int k = 0; k < 3; k++) {
          int32_t i = f->vertexIndex[k];
          bool own = smooth && i >= 0 && static_cast<size_t>(i) < mesh->viewVertexNormals.size();
          // An ancestor vertex's per-frame normal is its face's here.
          gl.Normal3fv(own ? &mesh->viewVertexNormals[static_cast<size_t>(i)].x : &FaceNormal(mesh, f).x);
          gl.Vertex3fv(&p[k]->x);
        }
      }
      gl.End();
    }
}

void MeshDrawFogPass(const MeshNode* mesh) {
  const Topology* t = mesh->displayedTopology;
  if (t == nullptr || !t->groups || t->groups->unlitGroups.empty()) return;
  const GlCalls& gl = Gl();
  gl.ShadeModel(GL_FLAT);
  const KVector3* p[3];
  for (const MaterialGroup& g : t->groups->unlitGroups) {
    if (MaterialHasType(g.material, MAT_TRANSP)) continue;
    gl.Begin(GL_TRIANGLES);
    for (const TopologyFace* f : g.faces) {
      if (!Resolved(mesh, f, p)) continue;
      gl.Color3f(0.5f, 0.5f, 0.5f);
      for (int k = 0; k < 3; k++) gl.Vertex3fv(&p[k]->x);
    }
    gl.End();
  }
}

void MeshDrawWire(const MeshNode* mesh, float lineWidth) {
  const Topology* t = mesh->displayedTopology;
  if (t == nullptr || !t->groups) return;
  const GlCalls& gl = Gl();
  gl.LineWidth(lineWidth);
  gl.Begin(GL_LINES);
  const KVector3* p[3];
  for (const auto* groups : {&t->groups->smoothLitGroups, &t->groups->flatLitGroups, &t->groups->unlitGroups})
    for (const MaterialGroup& g : *groups) {
      gl.Color3fv(g.material->flatColorRgb);
      for (const TopologyFace* f : g.faces) {
        if (!Resolved(mesh, f, p)) continue;
        for (int k = 0; k < 3; k++) {
          gl.Vertex3fv(&p[k]->x);
          gl.Vertex3fv(&p[(k + 1) % 3]->x);
        }
      }
    }
  gl.End();
}
