// The topology and face natives, and what the polygon, vertex and mesh
// natives share with them: the geometry behind a handle, the change marks
// and the texture coordinates as scripts give them.
#pragma once

#include <cstdint>

#include "engine/material.h"
#include "engine/topology.h"
#include "kernel/machine.h"

// The Topology behind an H3d, null for any other kind.
Topology* TopologyFromH3d(Machine* m, Value h3d);
// A Topology, or the one a mesh displays now; null for none or another kind.
Topology* ShownTopologyFromH3d(Machine* m, Value h3d);
// The Material behind an HMat3d, null for none.
Material* MaterialFromHMat3d(Machine* m, Value hmat3d);
// The same, null unless the session owns it. A session frees its
// materials, textures and topologies when it goes, so an object only ever
// links to its own session's.
Topology* SessionTopologyFromH3d(Machine* m, const Session3d* s, Value h3d);
Material* SessionMaterialFromHMat3d(Machine* m, const Session3d* s, Value hmat3d);

// What a change leaves for the next frame: the geometry (box, normals), the
// grouping of the faces, and no more drawing from display lists.
enum TopologyMark : int32_t { kMarkGeometry = 1, kMarkFaces = 2, kMarkNotStatic = 4 };
// Sets the marks and the topologies mark of the session passed and of the
// topology's own (the frame that draws it refreshes it).
void MarkTopology(Session3d* s, Topology* t, int32_t marks);

// The texture set a set number selects (1: set 1; 2 or 3: set 2), or -1.
int32_t TextureSetIndex(Value set);
// A face's coordinates of set 0 or 1.
KUV* FaceSet(TopologyFace* f, int32_t set);
// Recomputes the two range bytes of a face's set.
void FaceSetRangesOf(TopologyFace* f, int32_t set);
// A coordinate of a script: 255 is 1.0 in the integer form, the float as is.
float TexCoordFromScript(Value v, bool floats);
Value TexCoordToScript(float c, bool floats);

int Native_M3listALLtopos(Machine* m);
int Native_M3getTopo(Machine* m);
int Native_M3createTopo(Machine* m);
int Native_M3cleanTopo(Machine* m);
int Native_M3topoCount(Machine* m);
int Native_M3topoAddFace(Machine* m);
int Native_M3topoAddFaceF(Machine* m);
int Native_M3setFaceVertRef(Machine* m);
int Native_M3getFaceVertRef(Machine* m);
int Native_M3setFaceMaterial(Machine* m);
int Native_M3getFaceMaterial(Machine* m);
int Native_M3setFaceTexCoord(Machine* m);
int Native_M3setFaceTexCoordF(Machine* m);
int Native_M3getFaceTexCoord(Machine* m);
int Native_M3getFaceTexCoordF(Machine* m);
