// The display lists of a static topology, one per pass, compiled from the
// topology's own vertices in the order its render groups are drawn.
#pragma once

#include "topology.h"

void TopologyCompileBasePass(const Topology* t);
void TopologyCompileSecondTexturePass(const Topology* t);
void TopologyCompileLightingPass(const Topology* t);
void TopologyCompileFogPass(const Topology* t);
// Replaces the four lists by new ones (names in pass order, then the
// compiles); a pass whose name the context cannot give keeps none.
void TopologyBuildLists(Topology* t);
// Deletes the lists that exist; all four become -1.
void TopologyDeleteLists(Topology* t);
