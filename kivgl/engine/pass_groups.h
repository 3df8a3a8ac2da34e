// The drawing order of a topology's render groups in each pass, with the
// state calls between them, from one of two sources: a mesh's camera-space
// arrays (the direct-mode passes) or the topology's own vertices and normals
// (compiled into display lists). A face whose vertex resolves to none is not
// drawn.
#pragma once

#include "mesh.h"

struct PassSource {
  const Topology* topology;
  const MeshNode* mesh;  // null: the topology's own data
};

// The positions of a face's corners; false when one resolves to none.
bool FaceCorners(const PassSource& s, const TopologyFace* f, const KVector3* out[3]);
void DrawBaseGroups(const PassSource& s);
void DrawSecondTextureGroups(const PassSource& s);
void DrawLightingGroups(const PassSource& s);
void DrawFogGroups(const PassSource& s);
