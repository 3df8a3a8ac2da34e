// Writing scene texts: a subtree of a session's scene with the shared
// geometries it refers to, or one material, as pieces of text handed to a
// caller's sink in write order. The reader reads the text back.
#pragma once

#include <cstdint>

#include "engine/engine_object.h"
#include "engine/material.h"
#include "engine/session.h"

struct SceneWriteSink {
  // Takes one piece; its answer is not looked at.
  int (*callback)(const char* piece, void* user) = nullptr;
  void* user = nullptr;
};

// With resources, first the "topo" blocks of the geometries that several
// holders share (or that a level-of-detail list or an emitter's template
// names) in the subtree, and every particle template and effect; then,
// unless mode is -1, the node's own block, its descendants' blocks and its
// closing line (with -1 the descendants alone). Sprites and sound nodes
// get no block; their children appear at their place. 0.
int SceneSaveTree(Session3d* s, const SceneWriteSink& sink, TreeNode* node, bool resources, int32_t mode);
// The "material" block of one material. 0.
int SceneSaveMaterial(Session3d* s, const SceneWriteSink& sink, const Material* material);
