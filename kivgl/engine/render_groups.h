// A topology's faces sorted for the four OpenGL passes: by texture, wrap
// mode and colour source for the textured passes, by material for the
// lighting and fog passes, and the translucent faces apart.
#pragma once

#include <vector>

#include "topology.h"

class Texture;

struct FaceBucket {
  std::vector<TopologyFace*> vertexColorFaces;
  std::vector<TopologyFace*> faceColorFaces;
  std::vector<TopologyFace*> otherFaces;
  bool Empty() const { return vertexColorFaces.empty() && faceColorFaces.empty() && otherFaces.empty(); }
};

struct TextureGroup {
  Texture* texture = nullptr;  // not counted
  FaceBucket buckets[4];       // by wrap mode: clamp or repeat for u, v
};

struct MaterialGroup {
  Material* material = nullptr;  // not counted
  std::vector<TopologyFace*> faces;
};

struct RenderGroups {
  FaceBucket plainFaces;
  std::vector<TextureGroup> alphaTestGroups, envGroups, texturedGroups, secondTextureGroups;
  std::vector<MaterialGroup> smoothLitGroups, flatLitGroups, unlitGroups;
  std::vector<TopologyFace*> translucentFaces;
};

// Empties the groups and sorts every face with a material into them.
void TopologyRegroup(Topology* t);
// The bucket of a pair of range bytes: 0 both in range, 1 v out, 2 u out,
// 3 both out.
int WrapBucket(uint8_t inRangeU, uint8_t inRangeV);
