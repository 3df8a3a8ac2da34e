// The media plug-in's entry and what it keeps from load: the kernel's
// interface and main window. The machine is not kept: every native, hook
// and destructor receives it.
#pragma once

#include <cstdint>

#include "kernel/log.h"
#include "kernel/machine_interface.h"
#include "platform/handles/address_table.h"
#include "platform/messages/messages.h"

extern "C" {
// Registers the media packages; the sum of their registration results
// (0 when all registered).
int VESKloadAvMedia(Machine* m, MachineInterface* kernel);
}

MachineInterface* MediaKernel();
void SetMediaKernel(MachineInterface* kernel);
// The kernel's main window ("hvesk"), target of every message posted.
WndHandle MediaMainWindow();

// The kernel's dead-machine test ("tstveskdead", found at load), for a
// reflex run from a message of a window of the plug-in's own, which the
// kernel does not see; where numbers the place. Nothing without it.
void MediaDeadTest(int where);

void LogMedia(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A native's arguments (the first deepest) and its one result in the first
// argument's place.
class MediaArgs {
 public:
  MediaArgs(Machine* m, int32_t count) : m_(m), count_(count) {}
  Value operator[](int32_t i) const { return MediaKernel()->StackPeek(m_, count_ - 1 - i); }
  // Pops all but the first argument and leaves the result there; 0.
  int Answer(Value result) const;

 private:
  Machine* m_;
  int32_t count_;
};

// A stream value's words (word 0 its record's address-table handle), or
// null for nil.
uint32_t* StreamWords(Machine* m, Value stream);
// The record behind a stream value, taken from it (word 0 cleared) so a
// destroyed stream's natives find nothing; null when there is none.
template <class Record>
Record* TakeStreamRecord(Machine* m, Value stream) {
  uint32_t* words = StreamWords(m, stream);
  auto* r = words == nullptr ? nullptr : AddressTableGetAs<Record>(words[0]);
  if (r != nullptr) words[0] = 0;
  return r;
}
// A script's volume in percent: nil is 0, the rest held to 0..100.
int32_t VolumePercent(Value given);
// Puts "file:///" and the path on top in place of the path; 0 or the failing code.
int MakeFileUrl(Machine* m);
// Destroys the stream object of the value on top (its destructor runs); 0 or nil for nil.
int DestroyStream(Machine* m, int32_t type);
// Pushes a new stream value whose word 0 is handle; 0 or -1.
int PushStreamValue(Machine* m, uint32_t handle);
