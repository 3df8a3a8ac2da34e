// Procedural topologies: a script function kept in word 2 of a topology's
// H3d answers the topology's whole geometry (or CB_NOCHANGE) before every
// frame of the six-argument render natives.
#pragma once

#include "engine/session.h"
#include "engine/topology.h"
#include "kernel/machine.h"

// Runs the session's callbacks in list order, each answer rebuilding its
// topology, with the session's S3d at the stack depth given; 0, or the
// negative code of a failed callback (the rest do not run). A topology
// whose handle or function is gone leaves the list; a callback that resets
// or destroys the session ends the pass.
int RunRenderCallbacks(Machine* m, Session3d* s, int32_t s3dDepth);
// The answer on the stack top, pulled: nil leaves the topology as it is;
// else [vertices, faces] replace its geometry, up to the first element that
// cannot be read (a nil part, a negative index, no material); 0.
int ApplyRenderCallbackResult(Machine* m, Session3d* s, Topology* t);

int Native_M3setRenderCallback(Machine* m);
