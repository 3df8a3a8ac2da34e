// Process-wide table of native addresses behind 32-bit handles.
#pragma once

#include <cstdint>

// A handle for p (never 0); 0 only when the table is full or p is null.
uint32_t AddressTableAdd(void* p);
// The address behind h, or nullptr for 0, an unknown or a removed handle.
void* AddressTableGet(uint32_t h);
// Frees the slot; later look-ups of h give nullptr.
void AddressTableRemove(uint32_t h);

template <typename T>
T* AddressTableGetAs(uint32_t h) {
  return static_cast<T*>(AddressTableGet(h));
}
