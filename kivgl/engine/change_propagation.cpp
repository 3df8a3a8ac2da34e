#include "change_propagation.h"

#include "display_lists.h"
#include "material.h"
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
    s->topologiesChanged |= t->groupsChanged;
  }
}

void SessionRefreshTopologies(Session3d* s) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    if (s->openGl && t->groupsChanged) TopologyRegroup(t);
    if (t->geometryChanged) {
      TopologyBoundingBox(t);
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

void SessionClearChangeFlags(Session3d* s) {
  for (int32_t i = 0; i < s->topologies.count; i++) {
    auto* t = static_cast<Topology*>(s->topologies.items[i]);
    t->groupsChanged = t->geometryChanged = 0;
  }
  for (int32_t i = 0; i < s->materials.count; i++) static_cast<Material*>(s->materials.items[i])->changed = 0;
  for (int32_t i = 0; i < s->textures.count; i++) static_cast<Texture*>(s->textures.items[i])->changed = 0;
  s->checkMaterials = s->materialsChanged = s->topologiesChanged = 0;
}
