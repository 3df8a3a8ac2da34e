/*
 * Fills a mesh's camera-space normal arrays and sends its displayed topology to OpenGL directly.
 * The pass functions differ only in the group-drawing callback that DrawTwin runs on the topology
 * and mesh pair, while the wire outlines walk the groups themselves. MeshPrepareLighting reads
 * renderMatrix and displayedTopology, so both must be current before it runs.
 */
#include "mesh_passes.h"

#include <cmath>

#include "material.h"
#include "pass_groups.h"
#include "platform/gl/gl.h"
#include "render_groups.h"
#include "session.h"

namespace {

// The twin of a pass: the groups from the mesh's camera-space arrays.
void DrawTwin(const MeshNode* mesh, void (*draw)(const PassSource&)) {
  if (mesh->displayedTopology != nullptr) draw(PassSource{mesh->displayedTopology, mesh});
}

}  // namespace

void MeshPrepareLighting(MeshNode* mesh) {
  const Topology* t = mesh->displayedTopology;
  // Without faces or vertices both arrays are emptied, so no normals of an earlier topology
  // remain.
  if (t == nullptr || t->faceCount < 1 || t->vertexCount < 1) {
    mesh->viewFaceNormals.clear();
    mesh->viewVertexNormals.clear();
    return;
  }
  mesh->viewFaceNormals.resize(static_cast<size_t>(t->faceCount));
  mesh->viewVertexNormals.resize(static_cast<size_t>(t->vertexCount));
  // Rotation and scale of the render matrix; ancestor-sharing topologies
  // already hold camera-space normals.
  KMatrix r = MeshNormalMatrix(mesh);
  auto view = [&](KVector3 n) {
    if (!t->usesAncestorVertices) n *= r;
    return n;
  };
  for (int32_t i = 0; i < t->faceCount; i++)
    mesh->viewFaceNormals[static_cast<size_t>(i)] = view(t->faces[static_cast<size_t>(i)].normal);
  for (int32_t i = 0; i < t->vertexCount; i++)
    mesh->viewVertexNormals[static_cast<size_t>(i)] = view(t->vertices[static_cast<size_t>(i)].normal);
  // OpenGL normalises by itself; the software renderer takes unit normals.
  if (mesh->session->openGl) return;
  for (auto* normals : {&mesh->viewFaceNormals, &mesh->viewVertexNormals})
    for (KVector3& n : *normals) {
      float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      // A zero normal is divided by 1 and stays zero instead of becoming NaN; a normal (0, 3, 4)
      // has length 5 and becomes (0, 0.6, 0.8).
      if (std::fabs(length) < 1e-6f) length = 1;
      n = KVector3(n.x / length, n.y / length, n.z / length);
    }
}

void MeshDrawBasePass(const MeshNode* mesh) { DrawTwin(mesh, DrawBaseGroups); }

void MeshDrawSecondTexturePass(const MeshNode* mesh) { DrawTwin(mesh, DrawSecondTextureGroups); }

void MeshDrawLightingPass(const MeshNode* mesh) { DrawTwin(mesh, DrawLightingGroups); }

void MeshDrawFogPass(const MeshNode* mesh) { DrawTwin(mesh, DrawFogGroups); }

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
        // Corners that cannot be resolved leave p unusable, so the whole face is skipped.
        if (!FaceCorners(PassSource{t, mesh}, f, p)) continue;
        // The modulo closes the outline: edges 0-1, 1-2 and 2-0. An edge shared by two faces is
        // sent twice.
        for (int k = 0; k < 3; k++) {
          gl.Vertex3fv(&p[k]->x);
          gl.Vertex3fv(&p[(k + 1) % 3]->x);
        }
      }
    }
  gl.End();
}
