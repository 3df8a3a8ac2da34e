// A mesh's per-frame lighting data and its direct-mode passes: the groups
// of its displayed topology sent vertex by vertex from its camera-space
// vertices, as the display lists draw them, and the wire outlines. A face
// whose vertex resolves to none is not drawn.
#pragma once

#include "mesh.h"

// viewFaceNormals and viewVertexNormals: the topology's normals turned into
// camera space (copied when they are camera-space already).
void MeshPrepareLighting(MeshNode* mesh);
void MeshDrawBasePass(const MeshNode* mesh);
void MeshDrawSecondTexturePass(const MeshNode* mesh);
void MeshDrawLightingPass(const MeshNode* mesh);
void MeshDrawFogPass(const MeshNode* mesh);
void MeshDrawWire(const MeshNode* mesh, float lineWidth);
