// The per-pixel work of the software renderer: its 24-bit target, the
// screen polygons it fills, the shade tables that light and fog a colour
// byte, the five span fillers and the clipped line of the wire mode.
#pragma once

#include <cstdint>

// Pixels blue, green, red; top row first, one pitch apart.
struct BitmapView {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;
};

// Screen X from the centre column, Y upward.
struct SoftVertex {
  float x = 0;
  int32_t y = 0;
  float w = 0, uw = 0, vw = 0, light = 0;
};

// One edge at the current scanline and its change per scanline.
struct SoftEdge {
  float x = 0, w = 0, uw = 0, vw = 0, light = 0;
  float dx = 0, dw = 0, duw = 0, dvw = 0, dlight = 0;
};

struct SoftPolygon;
using SpanFiller = void (*)(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0,
                            int32_t x1, float z0, float z1, int32_t y);

struct SoftPolygon {
  SoftPolygon* next = nullptr;
  SoftPolygon* prev = nullptr;
  SoftVertex vertices[4];
  int32_t vertexCount = 0;
  int32_t minY = 0, maxY = 0;
  int16_t leftEnd = 0, rightEnd = 0;
  SoftEdge left, right;
  uint8_t active = 0;
  // Flat colour 0x00RRGGBB, or a texture's key with red in the low byte.
  int32_t colour = 0;
  uint8_t translucent = 0;
  // A ShadeTables block, or a translucent untextured face's colour ramp.
  const uint8_t* shade = nullptr;
  const uint8_t* texels = nullptr;  // red, green, blue; null: untextured
  int32_t texWidth = 0, texHeight = 0;
  SpanFiller filler = nullptr;
};

constexpr int kFogSteps = 16;
constexpr int kLightLevels = 64;
constexpr int32_t kShadeBlockSize = kLightLevels * 4 * 256;

// Builds fog step 0 and the steps of a white fog; 0.
int BuildShadeTables();
// Rebuilds steps 1 to 15 for a fog colour 0x00RRGGBB (nothing when it is the
// last one built); 0.
int SetFogColor(int32_t colour);
// Block [level][channel][value] of a fog step 0 to 15.
const uint8_t* ShadeBlock(int step);

void SpanFillFlat(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                  float z0, float z1, int32_t y);
void SpanFillRamp(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                  float z0, float z1, int32_t y);
void SpanFillTextured(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0, int32_t x1,
                      float z0, float z1, int32_t y);
void SpanFillTexturedTranslucentLow(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0,
                                    int32_t x1, float z0, float z1, int32_t y);
void SpanFillTexturedTranslucentHigh(uint8_t* row, float* depth, int32_t depthOffset, const SoftPolygon* p, int32_t x0,
                                     int32_t x1, float z0, float z1, int32_t y);

// A line between screen points in 0x00RRGGBB, clipped to columns and rows 1
// to size - 1, without depth; 0.
int DrawClippedLine(const BitmapView& view, float x0, float y0, float x1, float y1, int32_t colour);

// A float truncated toward zero, saturated to the range of int32_t (NaN 0).
int32_t TruncSaturated(float f);
