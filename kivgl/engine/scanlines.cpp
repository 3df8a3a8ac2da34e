/*
 * Draws the polygons that SoftSetupMesh left in the edge table, one row at a time from the top of
 * the frame downwards. For each row the depth row is cleared, polygons whose top is reached join
 * the active list, their two edges are stepped to the row, and the spans between the edges are
 * filled. Rows count upwards and columns are centred on 0, as Project delivers them. The depth row
 * is shared by the process, so two frames cannot be drawn at the same time.
 */
#include "scanlines.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

std::vector<float> g_depthRow;

// Leaves the polygon's own links as they are; only its neighbours or the list head change.
void Unlink(SceneRoot* root, SoftPolygon* p) {
  if (p->prev != nullptr)
    p->prev->next = p->next;
  else
    root->softActive = p->next;
  if (p->next != nullptr) p->next->prev = p->prev;
}

// Puts a bucket's whole list in front of the active list.
void Enter(SceneRoot* root, SoftPolygon* first) {
  // Only the first and last links are rewritten, so the prev links inside the list must already be
  // right.
  if (first == nullptr) return;
  SoftPolygon* last = first;
  for (SoftPolygon* p = first; p != nullptr; p = p->next) {
    p->active = 1;
    last = p;
  }
  last->next = root->softActive;
  if (root->softActive != nullptr) root->softActive->prev = last;
  first->prev = nullptr;
  root->softActive = first;
}

void SetEdge(SoftEdge& e, const SoftVertex& v) { e.x = v.x, e.w = v.w, e.uw = v.uw, e.vw = v.vw, e.light = v.light; }

void Advance(SoftEdge& e, float n) {
  e.x += n * e.dx, e.w += n * e.dw, e.uw += n * e.duw, e.vw += n * e.dvw, e.light += n * e.dlight;
}

// One edge walked through the vertices in the direction dir (+1 left,
// -1 right) to the segment that spans scanline y.
void StepSide(SoftPolygon* p, SoftEdge& e, int16_t& end, int32_t y, int dir) {
  const SoftVertex* v = p->vertices;
  const int n = p->vertexCount;
  // The segment still reaches below this row, so one step of its slopes is enough.
  if (v[end].y < y) {
    Advance(e, 1.0f);
    return;
  }
  int i = end, j = end;
  for (;;) {
    // Adding n keeps the index from going negative: from vertex 0 with dir -1 and n 3 it gives 2.
    j = (i + dir + n) % n;
    // Above minY some vertex lies below y, so the search ends; at minY none does, and the second
    // test stops it.
    if (v[j].y < y || y <= p->minY) break;
    i = j;
  }
  SetEdge(e, v[i]);
  // This is the polygon's last row: it is still drawn, and the cleared flag makes SoftStepEdges
  // unlink it on the next one.
  if (y == p->minY) {
    p->active = 0;
    return;
  }
  end = static_cast<int16_t>(j);
  // Vertex i is at or above y and j below it, so rows is at least 1. From x 0 at row 10 to x 8 at
  // row 6, dx is 2; entering at row 8 advances two rows, to x 4.
  const float rows = static_cast<float>(static_cast<int64_t>(v[i].y) - v[j].y);
  e.dx = (v[j].x - v[i].x) / rows, e.dw = (v[j].w - v[i].w) / rows, e.duw = (v[j].uw - v[i].uw) / rows;
  e.dvw = (v[j].vw - v[i].vw) / rows, e.dlight = (v[j].light - v[i].light) / rows;
  if (v[i].y > y) Advance(e, static_cast<float>(static_cast<int64_t>(v[i].y) - y));
}

}  // namespace

// The row never shrinks, and growing may move it, so its address must be fetched again afterwards.
bool ScanlineDepthReserve(size_t entries) {
  if (g_depthRow.size() >= entries) return true;
  try {
    g_depthRow.resize(entries, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void SoftStepEdges(SceneRoot* root, SoftPolygon* p, int32_t y) {
  if (!p->active) {
    Unlink(root, p);
    return;
  }
  StepSide(p, p->left, p->leftEnd, y, 1);
  StepSide(p, p->right, p->rightEnd, y, -1);
  // Once the left edge lies right of the right one, the polygon is dropped for the rest of the
  // frame.
  if (p->left.x > p->right.x) Unlink(root, p);
}

void SoftDrawSpans(SceneRoot* root, const BitmapView& view, const CameraNode* camera, int32_t y, int32_t H) {
  const int32_t hw = camera->viewportWidth / 2;
  // The last column of the viewport is never filled; nor is anything right
  // of a narrower bitmap.
  const float right = static_cast<float>(std::min(hw - 1, view.width - hw));
  const float left = static_cast<float>(-hw);
  if (right <= left) return;
  // Row H is the bitmap's first row, and the pointer is shifted to the centre column so that
  // centred x values index it directly.
  uint8_t* row = view.pixels + static_cast<int64_t>(H - y) * view.pitch + 3 * static_cast<int64_t>(hw);
  float* depth = g_depthRow.data();
  // The passes run within each row because the depth values of a row are gone once the next one
  // begins.
  auto inPass = [](const SoftPolygon* p, int pass) {
    if (pass == 0) return p->translucent == 0;
    if (p->translucent == 0) return false;
    if (pass == 1) return p->filler == SpanFillTexturedTranslucentLow;
    return p->filler == SpanFillRamp || p->filler == SpanFillTexturedTranslucentHigh;
  };
  for (int pass = 0; pass < 3; pass++)
    for (const SoftPolygon* p = root->softActive; p != nullptr; p = p->next) {
      if (!inPass(p, pass) || p->filler == nullptr) continue;
      const float L = p->left.x, R = p->right.x, wL = p->left.w, wR = p->right.w;
      // Written as a negation so that NaN coordinates are rejected too; R > L also keeps the
      // divisions below from dividing by zero.
      if (!(L < static_cast<float>(hw) && R > left && R > L)) continue;
      float xs = L, ws = wL, xe = R, we = wR;
      // Both clips start from the unclipped ends. With left -320, L -420, R -220, wL 1 and wR 0.5,
      // the span starts at -320 with w 0.75.
      if (L <= left) xs = left, ws = wL + (wR - wL) * (left - L) / (R - L);
      if (R >= right) xe = right, we = wR + (wL - wR) * (right - R) / (L - R);
      p->filler(row, depth, hw + 1, p, TruncSaturated(xs), TruncSaturated(xe), ws, we, y);
    }
}

void SoftRasterize(SceneRoot* root, const CameraNode* camera, const BitmapView& view) {
  root->softActive = nullptr;
  const int32_t H = std::min(camera->viewportHeight, view.height);
  const size_t entries = static_cast<size_t>(std::max(view.width, camera->viewportWidth)) + 2;
  if (H < 1 || view.width < 1 || !ScanlineDepthReserve(entries)) return;
  const auto buckets = static_cast<int32_t>(root->softEdgeTable.size());
  for (int32_t y = H; y >= 1; y--) {
    // Project gives w as 1 at the near plane, falling towards 0 with distance, so 0 is farther
    // than any vertex.
    std::fill(g_depthRow.begin(), g_depthRow.begin() + static_cast<std::ptrdiff_t>(entries), 0.0f);
    if (y < buckets) Enter(root, root->softEdgeTable[static_cast<size_t>(y)]);
    // Polygons whose top lies above a lower bitmap enter at its top row,
    // unless they lie wholly above it.
    for (int32_t b = y == H ? buckets - 1 : y; b > y; b--)
      for (SoftPolygon *p = root->softEdgeTable[static_cast<size_t>(b)], *next; p != nullptr; p = next) {
        // Enter relinks the polygon, so its successor is read first and its next link cleared to
        // make it a list of one.
        next = p->next;
        if (p->minY > H) continue;
        p->next = nullptr;
        Enter(root, p);
      }
    // The successor is read before stepping, which may take the polygon out of the list.
    for (SoftPolygon* p = root->softActive; p != nullptr;) {
      SoftPolygon* next = p->next;
      SoftStepEdges(root, p, y);
      p = next;
    }
    SoftDrawSpans(root, view, camera, y, H);
  }
}
