/*
 * Fills sets of six-plane cells from text and finds where a point with a radius lies among them.
 * BoxSetLoad reads tokens through Reader, appends cells, then threads links onto a list that
 * starts in each cell. BoxSetProject searches the whole set, while BoxSetMove looks at one cell
 * and its direct links; both ask Holds first and fall back on BoxCellClosestPoint, which pushes
 * the point in through at most three planes. BoxSetInit has to succeed before a load.
 */
#include "box_cells.h"

#include <cmath>
#include <cstdlib>

#include "engine/kmath.h"

namespace {

// Planes 0 and 5, 1 and 3, 2 and 4 are pairs, so the table works both ways.
constexpr int32_t kOpposite[6] = {5, 3, 4, 1, 2, 0};
constexpr int32_t kTokenSize = 32;
constexpr float kFixedOne = 16384.0f;

bool Separator(unsigned char c) { return c < 0x21 || c >= 0x80; }

// The next token into buf; false when there is none or it is longer than
// 31 bytes.
bool BoxTextNextToken(const char** cursor, char buf[kTokenSize]) {
  const auto* s = reinterpret_cast<const unsigned char*>(*cursor);
  while (*s != 0 && Separator(*s)) s++;
  int32_t n = 0;
  for (; *s != 0 && !Separator(*s); s++) {
    if (n == kTokenSize - 1) return false;
    buf[n++] = static_cast<char>(*s);
  }
  buf[n] = 0;
  *cursor = reinterpret_cast<const char*>(s);
  return n > 0;
}

// Stops at the first character that is no digit, so a token without digits gives 0. The value is
// held at 2^31 while reading, so long tokens clamp: 9999999999 becomes 2147483647.
int32_t ParseDecimal(const char* t) {
  bool negative = false;
  if (*t == '-' || *t == '+') negative = *t++ == '-';
  int64_t v = 0;
  for (; *t >= '0' && *t <= '9'; t++) v = std::min<int64_t>(v * 10 + (*t - '0'), int64_t{1} << 31);
  v = negative ? -v : v;
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, INT32_MAX), INT32_MIN));
}

// Skips characters that are no hex digit, so 0x10 gives 16; beyond eight digits the lowest 32 bits
// remain.
uint32_t HexDigits(const char* t) {
  uint32_t v = 0;
  for (; *t != 0; t++) {
    const char c = *t;
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d >= 0) v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}
int32_t ParseHex32(const char* t) { return static_cast<int32_t>(HexDigits(t)); }
// Bit 15 is the sign here: C000 is -16384, which Fixed16 turns into -1.0, while Fixed32 reads the
// same token as 3.0.
int16_t ParseHex16(const char* t) { return static_cast<int16_t>(static_cast<uint16_t>(HexDigits(t) & 0xFFFFu)); }

struct Reader {
  const char* cursor;
  char token[kTokenSize];
  bool Next() { return BoxTextNextToken(&cursor, token); }
  bool Decimal(int32_t* v) { return Next() && (*v = ParseDecimal(token), true); }
  bool Fixed32(float* v) { return Next() && (*v = static_cast<float>(ParseHex32(token)) / kFixedOne, true); }
  bool Fixed16(float* v) { return Next() && (*v = static_cast<float>(ParseHex16(token)) / kFixedOne, true); }
};

bool ReadCell(Reader* r, BoxCell* c) {
  int32_t size = 0;
  if (!r->Decimal(&c->id) || !r->Decimal(&size)) return false;
  c->size = static_cast<float>(size);
  for (float& x : c->centre)
    if (!r->Fixed32(&x)) return false;
  for (int k = 0; k < 6; k++) {
    for (float& x : c->normals[k])
      if (!r->Fixed16(&x)) return false;
    if (!r->Fixed32(&c->distances[k])) return false;
  }
  return true;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// How far a ball of radius r sticks out through plane k, negative when it is clear of it. With
// normal (1, 0, 0), distance 5, x -4.5 and r 1 it is 1 - 0.5 = 0.5.
float Violation(const BoxCell& c, int k, const float p[3], float r) {
  return r - (Dot(c.normals[k], p) + c.distances[k]);
}

bool Holds(const BoxCell& c, const float p[3], float r) {
  if (!c.active || r > c.size) return false;
  for (int k = 0; k < 6; k++)
    if (Violation(c, k, p, r) > 0) return false;
  return true;
}

// The plane of the largest violation above 0 outside the excluded ones,
// -1 for none; the first wins ties.
int WorstPlane(const BoxCell& c, const float p[3], float r, const bool excluded[6], float* w) {
  int worst = -1;
  for (int k = 0; k < 6; k++) {
    if (excluded[k]) continue;
    const float v = Violation(c, k, p, r);
    if (v > 0 && (worst < 0 || v > *w)) worst = k, *w = v;
  }
  return worst;
}

// In a box the opposite normal is antiparallel, so picking it next would make 1 - f * f zero in
// BoxCellClosestPoint.
void Exclude(bool excluded[6], int k) { excluded[k] = excluded[kOpposite[k]] = true; }

float SquaredDistance(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot(d, d);
}

}  // namespace

// Overwrites the old pointers without freeing them, so a set with storage goes through
// BoxSetRelease first.
int BoxSetInit(BoxSet* set, int32_t cells, int32_t links) {
  *set = BoxSet{};
  if (cells < 1 || links < 1 || cells > kBoxSetLimit || links > kBoxSetLimit) return -1;
  void* storage =
      std::malloc(sizeof(BoxCell) * static_cast<size_t>(cells) + sizeof(BoxLink) * static_cast<size_t>(links));
  if (storage == nullptr) return -1;
  set->cells = static_cast<BoxCell*>(storage);
  set->links = reinterpret_cast<BoxLink*>(set->cells + cells);
  set->cellCapacity = cells;
  set->linkCapacity = links;
  return 0;
}

void BoxSetReset(BoxSet* set) { set->cellsUsed = set->linksUsed = 0; }

void BoxSetRelease(BoxSet* set) {
  std::free(set->cells);
  set->cells = nullptr;
  set->links = nullptr;
}

int BoxSetLoad(BoxSet* set, const char* text) {
  if (set->cells == nullptr) return -1;
  Reader r{text, {}};
  int32_t count = 0;
  if (!r.Decimal(&count) || count < 0 || count > set->cellCapacity - set->cellsUsed) return -1;
  // Pairs count from this text's first cell: with 10 cells loaded before, the pair 0 1 links cells
  // 10 and 11.
  const int32_t base = set->cellsUsed;
  for (int32_t i = 0; i < count; i++) {
    BoxCell& c = set->cells[set->cellsUsed];
    if (!ReadCell(&r, &c)) return -1;
    c.firstLink = -1;
    c.active = 1;
    // Counted only once complete, so a record cut short is not part of the set.
    set->cellsUsed++;
  }
  for (;;) {
    int32_t a = 0, b = 0;
    if (!r.Decimal(&a) || !r.Decimal(&b)) return -1;
    if (a == -1) return 0;
    // A pair names two cells of this text's records.
    if (a < 0 || b < 0 || a >= count || b >= count) return -1;
    if (set->linksUsed + 2 > set->linkCapacity) return -1;
    BoxCell& ca = set->cells[a + base];
    BoxCell& cb = set->cells[b + base];
    // Each pair takes two links, one pushed on the front of each cell's list. For a first pair 0 1
    // in an empty set, link 0 names cell 0 and heads cell 1's list, link 1 names cell 1 and heads
    // cell 0's.
    set->links[set->linksUsed] = BoxLink{static_cast<int16_t>(a + base), static_cast<int16_t>(cb.firstLink)};
    cb.firstLink = set->linksUsed++;
    set->links[set->linksUsed] = BoxLink{static_cast<int16_t>(b + base), static_cast<int16_t>(ca.firstLink)};
    ca.firstLink = set->linksUsed++;
  }
}

// q must be a separate array from p, which is read again for the returned distance.
float BoxCellClosestPoint(const float p[3], const BoxCell& c, float q[3], float radius) {
  if (radius > c.size) return -1;
  for (int i = 0; i < 3; i++) q[i] = p[i];
  bool excluded[6] = {};
  float wa = 0, wb = 0, wd = 0;
  const int a = WorstPlane(c, q, radius, excluded, &wa);
  if (a < 0) return 0;
  const float* na = c.normals[a];
  for (int i = 0; i < 3; i++) q[i] += wa * na[i];
  Exclude(excluded, a);
  const int b = WorstPlane(c, q, radius, excluded, &wb);
  if (b < 0) return wa * wa;
  const float* nb = c.normals[b];
  // The slide stays in plane a: with unit normals, nb - f * na has no part along na and gains 1 -
  // f * f along nb. For f 0.5 and wb 0.75 the step is 1.
  const float f = Dot(na, nb), step = wb / (1 - f * f);
  for (int i = 0; i < 3; i++) q[i] -= step * (f * na[i] - nb[i]);
  Exclude(excluded, b);
  const int d = WorstPlane(c, q, radius, excluded, &wd);
  if (d < 0) return SquaredDistance(p, q);
  KVector3 u(na[1] * nb[2] - na[2] * nb[1], na[2] * nb[0] - na[0] * nb[2], na[0] * nb[1] - na[1] * nb[0]);
  u.Normalize();
  const float uv[3] = {u.x, u.y, u.z};
  // u runs along the line where planes a and b meet, so this move keeps both satisfied; the sign
  // of the dot product picks the direction.
  const float along = wd / Dot(uv, c.normals[d]);
  for (int i = 0; i < 3; i++) q[i] += along * uv[i];
  return SquaredDistance(p, q);
}

int32_t BoxSetProject(const BoxSet* set, float q[3], const float p[3], float radius) {
  if (set->cells == nullptr) return -1;
  for (int32_t i = 0; i < set->cellsUsed; i++)
    if (Holds(set->cells[i], p, radius)) {
      for (int k = 0; k < 3; k++) q[k] = p[k];
      return i;
    }
  int32_t best = -1;
  float bestDistance = 0, point[3];
  for (int32_t i = 0; i < set->cellsUsed; i++) {
    if (!set->cells[i].active) continue;
    const float d = BoxCellClosestPoint(p, set->cells[i], point, radius);
    if (d < 0 || (best >= 0 && !(d < bestDistance))) continue;
    best = i, bestDistance = d;
    for (int k = 0; k < 3; k++) q[k] = point[k];
  }
  return best;
}

int32_t BoxSetMove(const BoxSet* set, int32_t cell, float p[3], float radius) {
  const BoxCell* c = BoxSetCell(set, cell);
  if (c == nullptr) return -1;
  if (Holds(*c, p, radius)) return cell;
  for (int32_t l = c->firstLink; l >= 0; l = set->links[l].next)
    if (Holds(set->cells[set->links[l].cell], p, radius)) return set->links[l].cell;
  float best[3], point[3];
  // The cell itself is measured without a look at active, so it stays a candidate when switched
  // off; linked cells must be active.
  float bestDistance = BoxCellClosestPoint(p, *c, best, radius);
  if (bestDistance < 0) return cell;
  int32_t bestCell = cell;
  for (int32_t l = c->firstLink; l >= 0; l = set->links[l].next) {
    const BoxCell& linked = set->cells[set->links[l].cell];
    if (!linked.active) continue;
    const float d = BoxCellClosestPoint(p, linked, point, radius);
    if (d < 0 || !(d < bestDistance)) continue;
    bestDistance = d, bestCell = set->links[l].cell;
    for (int k = 0; k < 3; k++) best[k] = point[k];
  }
  // Written last, since every distance is measured from where p stood.
  for (int k = 0; k < 3; k++) p[k] = best[k];
  return bestCell;
}

const BoxCell* BoxSetCell(const BoxSet* set, int32_t index) {
  if (set->cells == nullptr || index < 0 || index >= set->cellsUsed) return nullptr;
  return &set->cells[index];
}

int32_t BoxSetFindId(const BoxSet* set, int32_t id) {
  if (set->cells == nullptr) return -1;
  for (int32_t i = 0; i < set->cellsUsed; i++)
    if (set->cells[i].id == id) return i;
  return -1;
}
