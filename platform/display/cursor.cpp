/*
 * Keeps monochrome cursors under handles from the address table, remembers one cursor handle per
 * window class name, and shows the current cursor through SDL once its video runs. All state sits
 * in one shared record. A change of the current cursor or of the show count goes through Present,
 * which builds the SDL cursor on first use. A pointer move picks a window, then that window's
 * class cursor, and makes it current.
 */
#include "platform/display/cursor.h"

#include <SDL.h>

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/handles/address_table.h"
#include "platform/messages/input.h"
#include "platform/messages/window_state.h"

namespace {

struct Cursor {
  int hot_x = 0, hot_y = 0;
  std::vector<uint8_t> and_plane, xor_plane;
  SDL_Cursor* shown = nullptr;  // made on a display when first shown
};

struct Cursors {
  std::unordered_map<uint32_t, Cursor*> made;
  // An entry may outlive its cursor, so CursorOfClass checks the handle when it reads one.
  std::unordered_map<std::string, uint32_t> classes;  // lower-case class name
  uint32_t arrow = 0;
  uint32_t current = 0;
  int count = 0;
  SDL_Cursor* system_arrow = nullptr;
};

Cursors& TheCursors() {
  static Cursors cursors;
  return cursors;
}

// Lower-casing lets "Edit" and "EDIT" share one entry. The cast to unsigned char keeps tolower
// defined for bytes above 0x7F.
std::string ClassKey(WndHandle window) {
  char name[256] = {};
  WndGetClassName(window, name, sizeof name);
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// SDL's planes: data 1 and mask 1 black, data 0 mask 1 white, both 0
// transparent, data 1 mask 0 inverted.
SDL_Cursor* SdlCursorOf(Cursor* c) {
  if (c->shown != nullptr) return c->shown;
  size_t bytes = c->and_plane.size();
  std::vector<uint8_t> data(bytes), mask(bytes);
  for (size_t i = 0; i < bytes; i++) {
    // Per bit: AND 0 XOR 0 gives data 1 mask 1, black; AND 0 XOR 1 gives data 0 mask 1, white; AND
    // 1 XOR 0 gives 0 and 0, transparent; AND 1 XOR 1 gives data 1 mask 0, inverted.
    data[i] = static_cast<uint8_t>(~(c->and_plane[i] ^ c->xor_plane[i]));
    mask[i] = static_cast<uint8_t>(~c->and_plane[i]);
  }
  c->shown = SDL_CreateCursor(data.data(), mask.data(), kCursorSize, kCursorSize, c->hot_x, c->hot_y);
  return c->shown;
}

// On a display (once SDL's video runs) the current cursor and visibility.
void Present() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  Cursors& s = TheCursors();
  SDL_ShowCursor(s.count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  auto it = s.made.find(s.current);
  SDL_Cursor* cursor = nullptr;
  // The arrow's handle, 0 and unknown handles are not in the map, so they all show SDL's system
  // arrow.
  if (it != s.made.end()) {
    cursor = SdlCursorOf(it->second);
  } else {
    if (s.system_arrow == nullptr) s.system_arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursor = s.system_arrow;
  }
  if (cursor != nullptr) SDL_SetCursor(cursor);
}

}  // namespace

uint32_t CursorCreate(int hot_x, int hot_y, int width, int height, const uint8_t* and_plane, const uint8_t* xor_plane) {
  if (width != kCursorSize || height != kCursorSize || and_plane == nullptr || xor_plane == nullptr) return 0;
  // 32 * 32 / 8 = 128 bytes are copied from each plane, so the caller's arrays must hold that many
  // and may go afterwards.
  size_t bytes = static_cast<size_t>(width * height / 8);
  auto* c = new Cursor{hot_x, hot_y, {and_plane, and_plane + bytes}, {xor_plane, xor_plane + bytes}, nullptr};
  uint32_t h = AddressTableAdd(c);
  if (h == 0) {
    delete c;
    return 0;
  }
  TheCursors().made[h] = c;
  return h;
}

bool CursorDestroy(uint32_t cursor) {
  Cursors& s = TheCursors();
  auto it = s.made.find(cursor);
  if (it == s.made.end()) return false;
  if (it->second->shown != nullptr) {
    // The arrow replaces a current cursor before its SDL cursor is freed. CursorArrow does not
    // touch the map, so the iterator stays valid.
    if (s.current == cursor) {
      s.current = CursorArrow();
      Present();
    }
    SDL_FreeCursor(it->second->shown);
  }
  delete it->second;
  s.made.erase(it);
  AddressTableRemove(cursor);
  return true;
}

bool CursorExists(uint32_t cursor) { return cursor == CursorArrow() || TheCursors().made.count(cursor) != 0; }

uint32_t CursorArrow() {
  Cursors& s = TheCursors();
  // A handle of its own, so that it never equals a made cursor's.
  static int arrow_anchor = 0;
  if (s.arrow == 0) s.arrow = AddressTableAdd(&arrow_anchor);
  return s.arrow;
}

bool CursorPlanes(uint32_t cursor, const uint8_t** and_plane, const uint8_t** xor_plane) {
  auto it = TheCursors().made.find(cursor);
  if (it == TheCursors().made.end()) return false;
  *and_plane = it->second->and_plane.data();
  *xor_plane = it->second->xor_plane.data();
  return true;
}

uint32_t CursorOfClass(WndHandle window) {
  Cursors& s = TheCursors();
  auto it = s.classes.find(ClassKey(window));
  return it != s.classes.end() && CursorExists(it->second) ? it->second : CursorArrow();
}

void CursorSetClass(WndHandle window, uint32_t cursor) {
  if (WndExists(window)) TheCursors().classes[ClassKey(window)] = cursor;
}

uint32_t CursorSet(uint32_t cursor) {
  Cursors& s = TheCursors();
  uint32_t previous = s.current;
  s.current = cursor;
  // Pointer moves come through here constantly, so an unchanged cursor costs no SDL call.
  if (previous != cursor) Present();
  return previous;
}

uint32_t CursorCurrent() { return TheCursors().current; }

int CursorShow(bool show) {
  Cursors& s = TheCursors();
  // The count starts at 0, shown. Two hides take it to -2, and only the second show after them
  // brings it back to 0 and the cursor into view.
  s.count += show ? 1 : -1;
  Present();
  return s.count;
}

void CursorFollowPointer(int x, int y) {
  WndHandle w = WndCapture();
  // A window holding the capture decides the cursor wherever the pointer is. Over no window the
  // current cursor stays.
  if (w == 0) w = WndFromPoint(x, y);
  if (w != 0) CursorSet(CursorOfClass(w));
}

void CursorSetPos(int x, int y) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_WarpMouseGlobal(x, y);
  InputPointer(x, y);
  CursorFollowPointer(x, y);
}
