// The package Sound: the AsSnd object, its constants and natives, and the
// window messages through which the sound threads reach scripts.
#pragma once

#include <functional>

#include "kernel/machine.h"
#include "natives/conventions.h"

class SoundVoice;

// The engine object whose address-table handle word 0 of an object's tuple
// holds; null for nil or a destroyed object.
void* SoundObjectOf(Machine* m, Value value);
// A tuple of the fields (word 0 the handle, the others 0) made an object of
// the type with that handle in the channel of the first argument, in its
// place; drop frees the engine object when no object could be made.
int CreateSoundObject(Machine* m, const Args& args, int32_t type, int32_t fields, uint32_t handle,
                      const std::function<void()>& drop);

// Registers the AsSnd type, hooks the sound messages and the package; the
// package's result.
int RegisterAsSndPackage(Machine* m);
// The voice of an AsSnd value; null for nil or a destroyed sound.
SoundVoice* SoundFromAsSnd(Machine* m, Value sound);
int32_t AsSndType();

int Native_asSndCreate(Machine* m);
int Native_asSndDestroy(Machine* m);
int Native_asSndInit(Machine* m);
int Native_asSndFeed(Machine* m);
int Native_asSndLoad(Machine* m);
int Native_asSndNext(Machine* m);
int Native_asSndCopy(Machine* m);
int Native_asSndPlay(Machine* m);
int Native_asSndStop(Machine* m);
int Native_asSndIsPlaying(Machine* m);
int Native_asEnableAllSnd(Machine* m);
int Native_asDisableAllSnd(Machine* m);
int Native_asSndReset(Machine* m);
int Native_asSndGetSize(Machine* m);
int Native_asSndSetTime(Machine* m);
int Native_asSndGetTime(Machine* m);
int Native_asSndSetVolume(Machine* m);
int Native_asSndGetVolume(Machine* m);
int Native_asSetVolume(Machine* m);
int Native_asGetVolume(Machine* m);
int Native_asSndSetPan(Machine* m);
int Native_asSndGetPan(Machine* m);
int Native_asSndSetFrequency(Machine* m);
int Native_asSndGetFrequency(Machine* m);
int Native_asSndSetCallbackTime(Machine* m);
