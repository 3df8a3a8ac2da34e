// The machine interface: the one table of kernel functions that every
// plug-in receives with the machine at its load and keeps until its free.
// Plug-ins link nothing of the kernel; they call only through this table and
// the named services. The order of the entries is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernel/env.h"
#include "kernel/machine.h"
#include "kernel/veskobj.h"

// Gives plug-ins the kernel's calls on stack, blocks, packages, files, log and objects as one
// struct of pointer-sized slots, where a slot's position is what binds both sides. Calls named as
// in machine.h exchange values over the machine's stack or by block index, so the rule there that
// an allocation makes block indices stale holds for plug-ins too. PackageRegisterRows sits on top
// of the table and turns rows of natives into the parallel arrays one slot expects.
struct Partition;

struct MachineInterface {
  int (*StackPush)(Machine* m, Value v);                                 // 0
  // Makes no room check: it eats into the reserve that a successful StackPush leaves free, so only
  // a few may follow before a checked push.
  int (*StackPushQuick)(Machine* m, Value v);                            // 1
  Value (*StackPull)(Machine* m);                                        // 2
  // The top is a zero or negative offset from the end of the word array, so a saved one stays
  // right when the heap grows and the stack moves.
  int32_t (*StackGetTop)(Machine* m);                                    // 3
  void (*StackSetTop)(Machine* m, int32_t top);                          // 4
  Value (*StackPeek)(Machine* m, int32_t depth);                         // 5
  void (*StackPoke)(Machine* m, int32_t depth, Value v);                 // 6
  Value (*MachineGetRoot)(Machine* m, int32_t i);                        // 7
  void (*MachineSetRoot)(Machine* m, int32_t i, Value v);                // 8
  // Addresses from a fixed place, not the current top: with i = -7 saved from StackGetTop, j = 2
  // reads offset -5 however much was pushed since.
  Value (*StackGetAt)(Machine* m, int32_t i, int32_t j);                 // 9
  void (*StackSetAt)(Machine* m, int32_t i, int32_t j, Value v);         // 10
  Value (*BlockGetField)(Machine* m, int32_t block, int32_t i);          // 11
  // In machine.h a write to a tuple of a function value's size also moves the heap generation; a
  // store through BlockData skips that and leaves the interpreter's kept indices stale.
  void (*BlockSetField)(Machine* m, int32_t block, int32_t i, Value v);  // 12
  uint8_t* (*BlockData)(Machine* m, int32_t block);                      // 13
  int32_t (*BlockSize)(Machine* m, int32_t block);                       // 14
  int32_t (*BlockIsTuple)(Machine* m, int32_t block);                    // 15
  char* (*StringData)(Machine* m, int32_t block);                        // 16
  int32_t (*BlockGetField0)(Machine* m, int32_t block);                  // 17
  void (*BlockSetField0)(Machine* m, int32_t block, int32_t word);       // 18
  // New fields hold leftover words, so fill a tuple before anything else allocates; a negative
  // result means no block was made.
  int32_t (*BlockAlloc)(Machine* m, int32_t n, int32_t kind);            // 19
  int32_t (*BlockAllocZero)(Machine* m, int32_t n, int32_t kind);        // 20
  int (*Mpushstrblox)(Machine* m, const char* text);                     // 21
  // Takes the count from the top and the values below it: a, b, IntValue(2) become the tuple (a,
  // b) in one stack place.
  int (*StackMakeTuple)(Machine* m);                                     // 22
  int (*strcat)(Machine* m);                                             // 23
  int (*PackageRegister)(Machine* m, const char* name, int32_t count, const char* const names[],
                         const NativeWord functions[], const int32_t codes[],
                         const char* const types[]);                   // 24
  int (*PackageLoad)(Machine* m, const char* path, const char* name);  // 25
  // full_path must hold kPartitionPathSize bytes.
  int (*FileFind)(const Partition* first, const char* path, int32_t* size, char* full_path);  // 26
  int (*FileWritePath)(const Partition* first, const char* path, int32_t ignored,
                       char* full_path);                   // 27
  int32_t (*ServerGetSocket)(Machine* m, Value server);    // 28
  int32_t (*ChannelGetSocket)(Machine* m, Value channel);  // 29
  // Stores at most capacity word starts: the table cannot know the caller's.
  int (*SplitCommandLine)(char* line, char* words[], int capacity);             // 30
  // Cuts the text to fit kLogFormatBuffer, and the compiler does not check the arguments through
  // this pointer; LogWrite takes finished text of any length.
  void (*LogPrintf)(int level, const char* format, ...);                        // 31
  size_t (*StreamRead)(void* buffer, size_t size, size_t count, FILE* stream);  // 32
  const Partition* first_partition;                                             // 33, a value
  int (*ObjectCreate)(Machine* m, int32_t type, int32_t handle, int32_t parent_type,
                      int32_t parent_handle);                                    // 34
  int (*ObjectSetReflex)(Machine* m, int32_t type, int32_t reflex);              // 35
  int (*ReflexBegin)(Machine* m, int32_t type, int32_t handle, int32_t reflex);  // 36
  int (*ObjectDestroy)(Machine* m, int32_t record, int32_t flag);                // 37
  int (*ObjectRunDestructor)(Machine* m, int32_t type, int32_t handle, Value value,
                             int32_t flag);                                // 38
  int (*ObjectDestroyByHandle)(Machine* m, int32_t type, int32_t handle);  // 39
  int (*ReflexCall)(Machine* m, int32_t k);                                // 40
  int32_t (*ObjectTypeRegister)(int32_t reflexes, int32_t destroy_by_default, ObjectDestructor destructor,
                                const char* name);                           // 41
  int32_t (*ObjectTypeFind)(const char* name);                               // 42
  int (*WindowMessageHook)(uint32_t message, WindowMessageHandler handler);  // 43
  int32_t (*WindowMessageNewId)();                                           // 44
  void* (*ServiceFind)(const char* name);                                    // 45
  // Holds its place so that the entries after it keep their positions.
  void* unused46;                                                            // 46, always null
  int (*ObjectDestroyByValue)(Machine* m, int32_t type, Value value);        // 47
  int32_t (*ObjectFindByHandle)(Machine* m, int32_t type, int32_t handle);   // 48
  int32_t (*ObjectFindByValue)(Machine* m, int32_t type, Value value);       // 49
  // The bytes are copied after the block is allocated, which may move the heap, so they must lie
  // outside it; a null pointer pushes nil.
  int (*StackPushBuffer)(Machine* m, const void* bytes, int32_t length);     // 50
  int (*CallFunctionValue)(Machine* m);                                      // 51
  Value (*SystemEnvFind)(Machine* m, const char* name);                      // 52
  int (*strcatn)(Machine* m);                                                // 53
  void* plugin54;                                                            // 54, a plug-in may take it
  void (*LogWrite)(int level, const char* text);                             // 55
  int32_t (*NewUniqueNumber)();                                              // 56
};

constexpr int kMachineInterfaceEntries = 57;

// A plug-in's package registered from its table of rows through the
// interface (the rows split into the entry's four arrays); 0 or its code.
inline int PackageRegisterRows(MachineInterface* kernel, Machine* m, const char* name, const NativeRecord* rows,
                               size_t count) {
  std::vector<const char*> names, types;
  std::vector<NativeWord> functions;
  std::vector<int32_t> codes;
  // One push to each array per row keeps index i meaning the same native in all four.
  for (size_t i = 0; i < count; i++) {
    names.push_back(rows[i].name);
    codes.push_back(rows[i].code);
    functions.push_back(rows[i].target);
    types.push_back(rows[i].type);
  }
  // The arrays are freed when this function returns, while the strings they point to are the rows'
  // own and are not copied here.
  return kernel->PackageRegister(m, name, static_cast<int32_t>(count), names.data(), functions.data(), codes.data(),
                                 types.data());
}
// Catches an entry added or removed without the count, but not two entries swapped.
static_assert(sizeof(MachineInterface) == kMachineInterfaceEntries * sizeof(void*));
