// How faces are drawn: type bits, colours, lighting coefficients,
// transparency, up to two textures and, in software sessions, the colour
// ramp that blends translucent faces.
#pragma once

#include <cstdint>
#include <memory>

#include "engine_object.h"

class Texture;

enum MaterialTypeBits : int32_t {
  MAT_TEXTURED = 1,
  MAT_GOURAUD = 2,
  MAT_TRANSP = 4,
  MAT_LIGHT = 8,
  MAT_ENV = 16,
  MAT_COLOR2 = 32,
  MAT_COLOR_VERTEX = 64,
  MAT_TEXTURED_BIS = 128,
  MAT_COLOR1 = 256,
};

constexpr int32_t kColorRampSize = 1024;

class Material : public EngineObject {
 public:
  explicit Material(bool isGl);
  ~Material() override;
  Texture* texture = nullptr;     // counted
  Texture* textureBis = nullptr;  // counted
  int32_t flatColor = 0xFFFFFF;
  int32_t transparency = 1;
  float ambient[4] = {1, 1, 1, 1};
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {0, 0, 0, 1};
  float emission[4] = {0, 0, 0, 1};
  int32_t typeBits = MAT_LIGHT;
  float flatColorRgb[3] = {1, 1, 1};
  float textureBisAlpha = 0.5f;
  float faceColor1Rgb[3] = {1, 1, 1};
  float faceColor2Rgb[3] = {1, 1, 1};
  int32_t faceColor1 = 0xFFFFFF;
  int32_t faceColor2 = 0xFFFFFF;
  float alpha = 254.0f / 255.0f;
  uint8_t changed = 1;
  int32_t transparencyOrder = 0;
  std::unique_ptr<uint8_t[]> colorRamp;  // software sessions only
  uint8_t isGl;
};

void MaterialSetTexture(Material* m, Texture* t);
void MaterialSetTextureBis(Material* m, Texture* t);
bool MaterialHasType(const Material* m, int32_t bit);
// The software blend table of the colour with strength k (low byte).
void BuildColorRamp(int32_t color, int32_t k, uint8_t* ramp);
// (r, g, b) / 255 of 0xRRGGBB, bits above 23 ignored.
void ColorChannels(int32_t color, float rgb[3]);
// Sets flatColor (with its channels) and rebuilds the ramp where there is one.
void MaterialSetFlatColor(Material* m, int32_t color);
// Sets transparency, alpha and the ramp where there is one.
void MaterialSetTransparency(Material* m, int32_t level);
