// The package 3D Sound: sounds and the listener placed as nodes of a 3D
// scene, and their placement given to the device at each frame.
#pragma once

#include "kernel/machine.h"

struct Session3d;
class SoundVoice;

int RegisterAs3dSoundPackage(Machine* m);
// The listener and the 3D sounds of the session's frame tree, from their
// nodes' world matrices.
void PlaceSessionSounds(Session3d* s);
// Unbinds the voice's node before the voice goes.
void ForgetVoiceNode(SoundVoice* voice);

int Native_as3dListenerCreate(Machine* m);
int Native_as3dListenerSetActive(Machine* m);
int Native_as3dListenerSetRollOff(Machine* m);
int Native_as3dListenerGetRollOff(Machine* m);
int Native_as3dSndCreate(Machine* m);
int Native_as3dSndSetCone(Machine* m);
int Native_as3dSndGetCone(Machine* m);
int Native_as3dSndSetDistance(Machine* m);
int Native_as3dSndGetDistance(Machine* m);
int Native_as3dSndEnable(Machine* m);
int Native_as3dSndDisable(Machine* m);
