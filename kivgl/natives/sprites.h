// The sprite natives: creation, size, material and roll flag, both sets of
// texture coordinates and corner colours, and the angle in the screen plane.
#pragma once

#include "kernel/machine.h"

int Native_M3createSprite(Machine* m);
int Native_M3createSpriteF(Machine* m);
int Native_M3setSprite(Machine* m);
int Native_M3setSpriteF(Machine* m);
int Native_M3getSprite(Machine* m);
int Native_M3getSpriteF(Machine* m);
int Native_M3setSpriteTexCoord(Machine* m);
int Native_M3setSpriteTexCoordF(Machine* m);
int Native_M3getSpriteTexCoord(Machine* m);
int Native_M3getSpriteTexCoordF(Machine* m);
int Native_M3setSpriteVrtColors(Machine* m);
int Native_M3getSpriteVrtColors(Machine* m);
int Native_M3setSpriteAngle(Machine* m);
int Native_M3setSpriteAngleF(Machine* m);
int Native_M3getSpriteAngle(Machine* m);
int Native_M3getSpriteAngleF(Machine* m);
