/*
 * Records each drawing pass of a topology into its own OpenGL display list and manages the list
 * names. The index into displayLists is the pass number, and -1 marks a pass without a list.
 * Building frees the old names, requests new ones and then compiles all four passes.
 */
#include "display_lists.h"

#include "pass_groups.h"
#include "platform/gl/gl.h"

namespace {

void Compile(const Topology* t, int pass, void (*draw)(const PassSource&)) {
  if (t->displayLists[pass] == -1) return;
  const GlCalls& gl = Gl();
  // GL_COMPILE records the commands without drawing them.
  gl.NewList(static_cast<GLuint>(t->displayLists[pass]), GL_COMPILE);
  draw(PassSource{t, nullptr});
  gl.EndList();
}

}  // namespace

void TopologyCompileBasePass(const Topology* t) { Compile(t, 0, DrawBaseGroups); }

void TopologyCompileSecondTexturePass(const Topology* t) { Compile(t, 1, DrawSecondTextureGroups); }

void TopologyCompileLightingPass(const Topology* t) { Compile(t, 2, DrawLightingGroups); }

void TopologyCompileFogPass(const Topology* t) { Compile(t, 3, DrawFogGroups); }

// The entries must be -1 or real list names on entry, as anything else would be passed to
// DeleteLists.
void TopologyBuildLists(Topology* t) {
  const GlCalls& gl = Gl();
  for (int32_t name : t->displayLists)
    if (name != -1) gl.DeleteLists(static_cast<GLuint>(name), 1);
  for (int32_t& name : t->displayLists) {
    GLuint made = gl.GenLists(1);
    // 0 is no name: without a current context or past the names there are.
    name = made == 0 || made > 0x7fffffffu ? -1 : static_cast<int32_t>(made);
  }
  TopologyCompileBasePass(t);
  TopologyCompileSecondTexturePass(t);
  TopologyCompileLightingPass(t);
  TopologyCompileFogPass(t);
}

void TopologyDeleteLists(Topology* t) {
  for (int32_t& name : t->displayLists) {
    if (name != -1) Gl().DeleteLists(static_cast<GLuint>(name), 1);
    name = -1;
  }
}
