// Shared libraries opened at the first call into them rather than when the
// process starts. The stubs that stubs.sh generates call DeferredLoad; nothing
// else calls into this room.
#pragma once

#include <cstddef>

// One deferred library, laid out by the generated assembly.
struct DeferredLibrary {
  const char* soname;
  const char* const* names;
  void** slots;
  std::size_t count;
  std::size_t loaded;
};

// Opens the library and fills every slot with its function; a library or a
// function that cannot be had ends the process with the loader's reason, as the
// dynamic loader would have at start.
extern "C" void vesk_deferred_load(DeferredLibrary* library) __attribute__((visibility("hidden")));
