// The per-triangle collision model of a geometry: its triangles and a tree
// of oriented boxes fitted to them by their second moments, split along the
// longest spread down to one triangle a leaf.
#pragma once

#include <cstdint>

enum ExactStatus : int32_t {
  ExactOk = 10,
  ExactModelNoMemory = 11,
  ExactCollideNoMemory = 12,
  ExactModelUnbuilt = 13,
  ExactOutOfSequence = 14,
  ExactModelEmpty = 15,
};

enum ExactBuildState : int32_t { kExactEmpty = 0, kExactBuilding = 1, kExactBuilt = 3 };

struct ExactTriangle {
  int32_t id;
  float p1[3], p2[3], p3[3];
};

struct ExactBox {
  float rotation[9];  // the axes as columns, in the parent's frame (root: model space)
  float centre[3];    // in the parent's frame
  float halfSizes[3];
  // The first of two consecutive children, or the leaf's triangle with bit 0 set.
  uintptr_t link;

  bool IsLeaf() const { return (link & 1u) != 0; }
  const ExactBox* FirstChild() const { return reinterpret_cast<const ExactBox*>(link); }
  const ExactTriangle* Triangle() const { return reinterpret_cast<const ExactTriangle*>(link & ~uintptr_t{1}); }
};

struct ExactModel {
  ExactBox* boxes;  // element 0 is the root; null before a build
  int32_t boxCount;
  ExactTriangle* triangles;
  int32_t triangleCount;
  int32_t triangleCapacity;
  int32_t buildState;
};

void ExactModelInit(ExactModel* model);
void ExactModelFree(ExactModel* model);
ExactStatus ExactModelStart(ExactModel* model);
ExactStatus ExactModelAddTriangle(ExactModel* model, const float p1[3], const float p2[3], const float p3[3],
                                  int32_t id);
ExactStatus ExactModelBuild(ExactModel* model);
