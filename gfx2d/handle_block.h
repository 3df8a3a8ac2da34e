// The script value of every 2D object (HandleBlock2D) and the records behind
// it, read through the interface.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "kernel/records2d.h"
#include "platform/messages/messages.h"

// The kind code of a handle block, 0 for nil or anything else.
int32_t HandleKind(Machine* m, Value object);
// The block index of the object's raw record, -1 for none.
int32_t HandleRecord(Machine* m, Value object);
// A word of the record (0 without one) and its store.
int32_t RecordWord(Machine* m, Value object, int32_t word);
void SetRecordWord(Machine* m, Value object, int32_t word, int32_t value);
// The window of a windowed kind by the kind table (word 5, 6 for bitmap
// buttons, 0 for list tabs and headers); 0 for other kinds and nil.
WndHandle ObjectWindow(Machine* m, Value object);
// Pushes a new handle block of the kind, its parent and source nil, with a
// zeroed raw record of `words` words; 0, or -1 when the heap is full
// (nothing pushed).
int PushHandleBlock(Machine* m, int32_t kind, int32_t words);

// Stack [..., block] becomes [..., the block's object value]: the object of
// the type and handle made in the channel, with its parent's type and
// handle (0, 0 for none). 0, or the kernel's code with the stack as it was.
int MakeObjectOfBlock(Machine* m, Value channel, int32_t type, int32_t handle, int32_t parent_type,
                      int32_t parent_handle);

// The text of a script string cut to size - 1 bytes (a nil string is
// empty); the bytes written.
int32_t StringText(Machine* m, Value string, char* out, int32_t size);
