/*
 * Keeps DIB sections and memory contexts on the heap and names them by 32-bit address-table
 * handles. DibCreate allocates a section with its bits and registers it; calls taking a handle
 * look the object up first. A context stores just the handle of its selected section, so the
 * colour calls resolve the context, then the section, and work on that section's own table.
 */
#include "platform/drawing/dib.h"

#include <cstring>
#include <new>

#include "platform/handles/address_table.h"

namespace {

thread_local int32_t g_last_error = 0;

struct DibContext {
  uint32_t selected = 0;
};

// Returns 0 so that callers can record the error and return the null handle in one statement.
// Successful calls leave the earlier number in place.
int32_t Fail(int32_t error) {
  g_last_error = error;
  return 0;
}

DibContext* ContextGet(uint32_t context) { return AddressTableGetAs<DibContext>(context); }

// The range of entries [first, first + count) inside the table, or 0.
int32_t TableSpan(int32_t first, int32_t count) {
  if (first < 0 || first >= kDibColors || count <= 0) return 0;
  // Compares with the room left instead of adding first and count, which could overflow: first 250
  // with count 10 gives 6.
  return count < kDibColors - first ? count : kDibColors - first;
}

}  // namespace

int32_t DibLastError() { return g_last_error; }

uint32_t DibCreate(int32_t width, int32_t height, int32_t bits_per_pixel, const uint8_t (*table)[4]) {
  if (width < 1 || height < 1 || (bits_per_pixel != 8 && bits_per_pixel != 24)) return Fail(kDibErrorBadParameter);
  // Rounds the row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the pitch is
  // 16.
  int64_t pitch = (static_cast<int64_t>(width) * (bits_per_pixel / 8) + 3) / 4 * 4;
  int64_t bytes = pitch * height;
  if (bytes > INT32_MAX) return Fail(kDibErrorNoMemory);
  auto* dib = new (std::nothrow) DibSection;
  uint8_t* bits = dib == nullptr ? nullptr : new (std::nothrow) uint8_t[bytes]();
  // Covers failure of either allocation; deleting a null dib does nothing.
  if (bits == nullptr) {
    delete dib;
    return Fail(kDibErrorNoMemory);
  }
  dib->width = width;
  dib->height = height;
  dib->bits_per_pixel = bits_per_pixel;
  dib->pitch = static_cast<int32_t>(pitch);
  dib->bits = bits;
  if (table != nullptr) std::memcpy(dib->colors, table, sizeof dib->colors);
  uint32_t handle = AddressTableAdd(dib);
  if (handle == 0) {
    delete[] bits;
    delete dib;
    return Fail(kDibErrorNoMemory);
  }
  return handle;
}

DibSection* DibGet(uint32_t dib) { return AddressTableGetAs<DibSection>(dib); }

void DibDelete(uint32_t handle) {
  DibSection* dib = DibGet(handle);
  if (dib == nullptr) return;
  // The handle leaves the table before the memory is freed, so it cannot lead to a dead section.
  AddressTableRemove(handle);
  delete[] dib->bits;
  delete dib;
}

int32_t DibNearestIndex(const DibSection& dib, int32_t r, int32_t g, int32_t b) {
  return DibTableNearest(dib.colors, r, g, b);
}

int32_t DibTableNearest(const uint8_t (*colors)[4], int32_t r, int32_t g, int32_t b) {
  int32_t best = 0;
  int64_t best_distance = INT64_MAX;
  for (int32_t i = 0; i < kDibColors; i++) {
    int64_t dg = colors[i][1] - g, db = colors[i][0] - b, dr = colors[i][2] - r;
    int64_t d = dg * dg + db * db + dr * dr;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

uint32_t DibContextCreate() {
  auto* context = new (std::nothrow) DibContext;
  if (context == nullptr) return Fail(kDibErrorNoMemory);
  uint32_t handle = AddressTableAdd(context);
  if (handle == 0) delete context;
  return handle;
}

// The section handle is stored unchecked and not owned. Passing the returned handle back in
// restores the earlier selection.
uint32_t DibContextSelect(uint32_t handle, uint32_t dib) {
  DibContext* context = ContextGet(handle);
  if (context == nullptr) return 0;
  uint32_t before = context->selected;
  context->selected = dib;
  return before;
}

// The selected section survives its context and still needs its own DibDelete.
void DibContextDelete(uint32_t handle) {
  DibContext* context = ContextGet(handle);
  if (context == nullptr) return;
  AddressTableRemove(handle);
  delete context;
}

int32_t DibContextGetColors(uint32_t handle, int32_t first, int32_t count, uint8_t (*out)[4]) {
  DibContext* context = ContextGet(handle);
  DibSection* dib = context == nullptr ? nullptr : DibGet(context->selected);
  // No context, no section or an empty range all end as 0, leaving out untouched.
  int32_t n = dib == nullptr ? 0 : TableSpan(first, count);
  if (n > 0) std::memcpy(out, dib->colors[first], 4 * static_cast<size_t>(n));
  return n;
}

int32_t DibContextSetColors(uint32_t handle, int32_t first, int32_t count, const uint8_t (*in)[4]) {
  DibContext* context = ContextGet(handle);
  DibSection* dib = context == nullptr ? nullptr : DibGet(context->selected);
  int32_t n = dib == nullptr ? 0 : TableSpan(first, count);
  // Writes into the section itself, so other contexts selecting it and later DibNearestIndex calls
  // see the new colours.
  if (n > 0) std::memcpy(dib->colors[first], in, 4 * static_cast<size_t>(n));
  return n;
}
