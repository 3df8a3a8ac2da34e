// The package Sound: the AsSnd object, its constants and natives, and the
// window messages through which the sound threads reach scripts.
#pragma once

#include <functional>

#include "kernel/machine.h"
#include "natives/conventions.h"
#include "platform/handles/address_table.h"

class SoundVoice;

// The engine object whose address-table handle word 0 of an object's tuple
// holds; null for nil or a destroyed object.
void* SoundObjectOf(Machine* m, Value value);
// A tuple of the fields (word 0 the handle, the others 0) made an object of
// the type with that handle in the channel of the first argument, in its
// place, a child of the parent object when one is given; drop frees the
// engine object when no object could be made.
int CreateSoundObject(Machine* m, const Args& args, int32_t type, int32_t fields, uint32_t handle,
                      const std::function<void()>& drop, int32_t parent_type = -1, int32_t parent_handle = -1);
// An engine object put in the address table and made an object as above;
// on failure it leaves the table and goes.
template <class T>
int CreateHeldObject(Machine* m, const Args& args, int32_t type, T* object, int32_t parent_type = -1,
                     int32_t parent_handle = -1) {
  uint32_t handle = AddressTableAdd(object);
  return CreateSoundObject(
      m, args, type, 1, handle,
      [object, handle] {
        AddressTableRemove(handle);
        delete object;
      },
      parent_type, parent_handle);
}
// The destructor of such an object: it leaves the table and goes, word 0
// is cleared and the message (if any) logged.
template <class T>
int ReleaseHeldObject(Machine* m, int32_t handle, Value value, const char* message) {
  auto h = static_cast<uint32_t>(handle);
  delete AddressTableGetAs<T>(h);
  AddressTableRemove(h);
  if (ValueIsRef(value)) KivKernel()->BlockSetField(m, RefBlock(value), 0, IntValue(0));
  if (message != nullptr) LogKiv(1, "%s", message);
  return 0;
}
// The destructor of an object over a voice: the voice and its buffer go,
// word 0 is cleared and the message logged.
int ReleaseVoiceObject(Machine* m, int32_t handle, Value value, const char* message);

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
