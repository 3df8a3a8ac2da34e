// The packages Wave, Mp3 and Recorder: the engine's file readers and its
// recorder without playback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/machine.h"

int RegisterAsWavePackage(Machine* m);
int RegisterAsMp3Package(Machine* m);
int RegisterAsRecorderPackage(Machine* m);

class WavFileSound;
class Args;
// [data bytes, channels, rate, bits] of an opened wave file; nil without a format.
int AnswerWaveInfo(const Args& args, const WavFileSound& w);
// A string of the bytes as the result.
int AnswerSoundBytes(Machine* m, const Args& args, const uint8_t* bytes, size_t n);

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
