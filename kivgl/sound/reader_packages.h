// The packages Wave, Mp3 and Recorder: the engine's file readers and its
// recorder without playback.
#pragma once

#include "kernel/machine.h"

int RegisterAsWavePackage(Machine* m);
int RegisterAsMp3Package(Machine* m);
int RegisterAsRecorderPackage(Machine* m);

int Native_asWaveCreate(Machine* m);
int Native_asWaveDestroy(Machine* m);
int Native_asWaveGetInfo(Machine* m);
int Native_asWaveRead(Machine* m);
int Native_asWaveSeek(Machine* m);
int Native_asMp3Create(Machine* m);
int Native_asMp3Destroy(Machine* m);
int Native_asMp3GetFrameInfo(Machine* m);
int Native_asMp3Decode(Machine* m);
int Native_asRecorderCreate(Machine* m);
int Native_asRecorderDestroy(Machine* m);
int Native_asRecorderInit(Machine* m);
int Native_asRecorderStart(Machine* m);
int Native_asRecorderStop(Machine* m);
