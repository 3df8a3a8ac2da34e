// A session of the 3D natives kept on the stack, with the shells, loaded
// nodes and topology handles the node natives' tests work on, and the float
// results of the F natives printed as floats.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/session.h"
#include "kernel/env.h"
#include "kernel/veskobj.h"
#include "kivgl/session_fixture.h"

class NodeNativesTest : public KivGlSessionTest {
 protected:
  // A new top-level shell's handle, kept.
  int32_t Shell() { return Keep(CallNative(m, N("M3createShell"), {S3d()})); }
  // The newest node of the name, kept.
  int32_t Obj(const char* name) { return Keep(CallNative(m, N("M3getObj"), {S3d(), name})); }
  // The handle of the session's topology of that index, kept.
  int32_t Topo(int32_t index) {
    auto* t = static_cast<EngineObject*>(Session()->topologies.items[index]);
    Value tables = BlockGetField(m, RefBlock(StackGetAt(m, s3d_, 0)), S3dNodes);
    return Keep(RefValue(FindObjectHandle(m, RefBlock(tables), t->slot)));
  }
  SceneNode* Node(int32_t held) { return SceneNodeFromH3d(m, StackGetAt(m, held, 0)); }
};

// A vector argument [x y z] of integers or of floats.
inline Arg V(int32_t x, int32_t y, int32_t z) { return T({I(x), I(y), I(z)}); }
inline Arg VF(float x, float y, float z) { return T({F(x), F(y), F(z)}); }
