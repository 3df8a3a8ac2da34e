// Sets of convex cells, each bounded by six planes whose normals point
// inwards, with links between neighbouring cells: which cell holds a point
// of a radius, the nearest point of a cell, and a point followed from its
// cell into a linked one. Coordinates are plain numbers, unconverted.
#pragma once

#include <cstdint>

// Cell and link numbers are 16-bit in the links.
constexpr int32_t kBoxSetLimit = 32767;

struct BoxCell {
  int32_t id;
  int32_t firstLink;  // -1: none
  int32_t active;
  float centre[3];
  float normals[6][3];
  float distances[6];
  float size;  // the largest radius the cell accepts
};

struct BoxLink {
  int16_t cell;
  int16_t next;  // -1 ends
};

// One allocation holds the cells followed by the links; cells is null
// without storage.
struct BoxSet {
  BoxCell* cells;
  BoxLink* links;
  int32_t cellsUsed, linksUsed;
  int32_t cellCapacity, linkCapacity;
};

// 0, or -1 for a count below 1 or above the limit, or no storage.
int BoxSetInit(BoxSet* set, int32_t cells, int32_t links);
void BoxSetReset(BoxSet* set);
void BoxSetRelease(BoxSet* set);
// Appends the cells and links of a box-cell text; 0, or -1 on any error
// (what was loaded before it stays).
int BoxSetLoad(BoxSet* set, const char* text);
// The cell that holds p, else the nearest accepting active cell with q the
// point moved into it; -1 for none.
int32_t BoxSetProject(const BoxSet* set, float q[3], const float p[3], float radius);
// The cell that holds p among the cell and its linked cells, else the
// nearest of them with p moved into it; -1 for a bad cell.
int32_t BoxSetMove(const BoxSet* set, int32_t cell, float p[3], float radius);
// The squared distance from p to q, the point of the cell nearest to it for
// the radius (0 when it holds p); -1 when the radius exceeds the cell's size.
float BoxCellClosestPoint(const float p[3], const BoxCell& cell, float q[3], float radius);
// The cell of the index, null when there is none (or no storage).
const BoxCell* BoxSetCell(const BoxSet* set, int32_t index);
// The lowest index of a cell with the id, -1 for none.
int32_t BoxSetFindId(const BoxSet* set, int32_t id);
