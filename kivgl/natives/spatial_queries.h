// The natives that answer geometric questions about a scene without
// changing it: relative places, angles of matrices and aims, the reach of a
// mesh, projections on a camera's screen, occlusion, world directions.
#pragma once

#include "kernel/machine.h"

int Native_M3calcPosRef(Machine* m);
int Native_M3calcPosRefF(Machine* m);
int Native_M3angularFromMatrix(Machine* m);
int Native_M3angularFromMatrixF(Machine* m);
int Native_M3getRadius(Machine* m);
int Native_M3getRadiusF(Machine* m);
int Native_M3calcProj(Machine* m);
int Native_M3calcProjF(Machine* m);
int Native_M3areMeshesCulled(Machine* m);
int Native_M3isMeshCulledByOthers(Machine* m);
int Native_M3angularTarget(Machine* m);
int Native_M3angularTargetF(Machine* m);
int Native_M3getGlobalVec(Machine* m);
int Native_M3getGlobalVecF(Machine* m);
