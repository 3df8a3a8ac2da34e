/*
 * Carries change bytes from textures to materials to topologies, then rebuilds what depends on
 * them. A frame runs SessionUpdateFrame first and SessionClearChangeFlags once the changes have
 * been used; clearing earlier would lose them. The session's own flags let a frame without changes
 * skip the walks over materials and topologies.
 */
#include "change_propagation.h"

#include "camera.h"
#include "display_lists.h"
#include "material.h"
#include "node_update.h"
#include "render_groups.h"
#include "texture.h"
#include "topology.h"

void SessionPropagateMaterialChanges(Session3d* s) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    bool changed = false;
    if (t->groups)
      for (const auto* list : {&t->groups->smoothLitGroups, &t->groups->flatLitGroups, &t->groups->unlitGroups})
        for (const MaterialGroup& g : *list) changed = changed || g.material->changed;
    t->groupsChanged |= changed ? 1 : 0;
    // Also picks up topologies that were already marked for regrouping.
    s->topologiesChanged |= t->groupsChanged;
  }
}

void SessionRefreshTopologies(Session3d* s) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    // Regrouping comes before the list build below, because the lists are compiled in the order of
    // the groups.
    if (s->openGl && t->groupsChanged) TopologyRegroup(t);
    if (t->geometryChanged) {
      TopologyBoundingBox(t);
      // Topologies using an ancestor's vertices get neither normals nor display lists here.
      if (!t->usesAncestorVertices) {
        TopologyFaceNormals(t);
        TopologyVertexNormals(t);
      }
    }
    // Lists hold the vertices as compiled: rebuilt on every change.
    if (s->openGl && t->isStatic == 1 && !t->usesAncestorVertices && (t->geometryChanged || t->groupsChanged))
      TopologyBuildLists(t);
  }
}

void SessionUpdateFrame(Session3d* s, SceneNode* top) {
  SceneRoot* root = s->root;
  SessionCollectRenderLists(s, top);
  if (s->checkMaterials) {
    for (int32_t i = 0; i < s->materials.count; i++) {
      auto* m = static_cast<Material*>(s->materials.items[i]);
      // A changed texture counts as a change of each material using it, so this must run before
      // the propagation, which looks at materials only.
      if (m->texture != nullptr) m->changed |= m->texture->changed;
      if (m->textureBis != nullptr) m->changed |= m->textureBis->changed;
      s->materialsChanged |= m->changed;
    }
    s->checkMaterials = 0;
  }
  if (s->materialsChanged) {
    SessionPropagateMaterialChanges(s);
    // Only the session flag is reset; the materials keep their own bytes until
    // SessionClearChangeFlags.
    s->materialsChanged = 0;
  }
  SceneUpdateNodeMatrix(root, s->camera, top, s->camera->viewMatrix, 1.0f, true);
  if (s->topologiesChanged) {
    SessionRefreshTopologies(s);
    s->topologiesChanged = 0;
  }
}

void SessionClearChangeFlags(Session3d* s) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    t->groupsChanged = t->geometryChanged = 0;
  }
  for (int32_t i = 0; i < s->materials.count; i++) static_cast<Material*>(s->materials.items[i])->changed = 0;
  for (int32_t i = 0; i < s->textures.count; i++) static_cast<Texture*>(s->textures.items[i])->changed = 0;
  s->checkMaterials = s->materialsChanged = s->topologiesChanged = 0;
}
