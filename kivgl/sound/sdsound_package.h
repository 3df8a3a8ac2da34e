// The package SDSound deprecated: a device object, static buffers that
// scripts write raw PCM bytes into, their 3D parameters and the listener in
// the device's own units, with wave and MP3 helpers.
#pragma once

#include "kernel/machine.h"

int RegisterSDSoundPackage(Machine* m);

// In a namespace of their own: the 2D plug-in has natives of the same names
// and both plug-ins link into the tests.
namespace sdsound {
int Native__CreateDirectSound(Machine* m);
int Native__InitDirectSound(Machine* m);
int Native__ReleaseDirectSound(Machine* m);
int Native__CreateSoundBuffer(Machine* m);
int Native__CRSoundBuffer(Machine* m);
int Native__CopySoundBuffer(Machine* m);
int Native__DUPSoundBuffer(Machine* m);
int Native__DSSoundBuffer(Machine* m);
int Native__CreateSoundBuffer3D(Machine* m);
int Native__CRSoundBuffer3D(Machine* m);
int Native__CRListener3D(Machine* m);
int Native__CreateListener3D(Machine* m);
int Native__DSListener3D(Machine* m);
int Native__SETSoundBuffer(Machine* m);
int Native__SETSoundBufferFromWave(Machine* m);
int Native__COMMITSoundSettings(Machine* m);
int Native__CreateSoundStream(Machine* m);
int Native__CRSoundStream(Machine* m);
int Native__OPENwave(Machine* m);
int Native__SETPlayPosition(Machine* m);
int Native__GETPlayPosition(Machine* m);
int Native__GETWritePosition(Machine* m);
int Native__SETOperationMode(Machine* m);
int Native__GETOperationMode(Machine* m);
int Native__SETConeOutsideVolume(Machine* m);
int Native__GETConeOutsideVolume(Machine* m);
int Native__SETMinDistance(Machine* m);
int Native__SETMaxDistance(Machine* m);
int Native__GETMinDistance(Machine* m);
int Native__GETMaxDistance(Machine* m);
int Native__SETPosition3D(Machine* m);
int Native__SETVelocity3D(Machine* m);
int Native__SETConeOrientation(Machine* m);
int Native__SETConeAngles(Machine* m);
int Native__GETPosition3D(Machine* m);
int Native__GETVelocity3D(Machine* m);
int Native__GETConeOrientation(Machine* m);
int Native__GETConeAngles(Machine* m);
int Native__SETDistanceFactor(Machine* m);
int Native__SETDopplerFactor(Machine* m);
int Native__SETRollOffFactor(Machine* m);
int Native__SETListenerPosition3D(Machine* m);
int Native__SETListenerVelocity3D(Machine* m);
int Native__SETListenerOrientation(Machine* m);
int Native__GETDistanceFactor(Machine* m);
int Native__GETDopplerFactor(Machine* m);
int Native__GETRollOffFactor(Machine* m);
int Native__GETListenerPosition3D(Machine* m);
int Native__GETListenerVelocity3D(Machine* m);
int Native__GETListenerOrientation3D(Machine* m);
int Native__GETwaveInfo(Machine* m);
int Native__READwave(Machine* m);
int Native__GETwaveData(Machine* m);
int Native__GetMP3FrameInfo(Machine* m);
}  // namespace sdsound
