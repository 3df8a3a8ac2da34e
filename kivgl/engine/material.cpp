/*
 * Keeps a material's derived values in step with its colour and transparency: each setter stores
 * the integer form, then recomputes the float form and, where there is a ramp, the blend table.
 * Writing flatColor or transparency directly leaves those derived values stale.
 */
#include "material.h"

#include <new>

#include "texture.h"

Material::Material(bool gl) : isGl(gl ? 1 : 0) {
  type = kTypeMaterial;
  if (!isGl) {
    // A failed allocation leaves the ramp null, and the setters then skip rebuilding it.
    colorRamp.reset(new (std::nothrow) uint8_t[kColorRampSize]());
    // Built at once so that a software frame never reads an unset ramp.
    if (colorRamp) BuildColorRamp(flatColor, transparency, colorRamp.get());
  }
}

Material::~Material() {
  MaterialSetTexture(this, nullptr);
  MaterialSetTextureBis(this, nullptr);
}

void MaterialSetTexture(Material* m, Texture* t) { RefAssign(&m->texture, t); }
void MaterialSetTextureBis(Material* m, Texture* t) { RefAssign(&m->textureBis, t); }

bool MaterialHasType(const Material* m, int32_t bit) { return bit <= 512 && (m->typeBits & bit) != 0; }

void BuildColorRamp(int32_t color, int32_t k, uint8_t* ramp) {
  int32_t kk = k & 255;
  for (int c = 0; c < 3; c++) {
    int32_t mc = (color >> (8 * c)) & 255;
    // Entry v mixes the colour with v, weight kk of 256 going to v: channel 255 with kk 1 gives
    // 254 at v 0 and 255 at v 255. The first 256 entries are for the low byte, blue.
    for (int32_t v = 0; v < 256; v++) ramp[256 * c + v] = static_cast<uint8_t>((mc * (256 - kk) + v * kk) >> 8);
  }
}

void ColorChannels(int32_t color, float rgb[3]) {
  rgb[0] = static_cast<float>((color >> 16) & 255) / 255.0f;
  rgb[1] = static_cast<float>((color >> 8) & 255) / 255.0f;
  rgb[2] = static_cast<float>(color & 255) / 255.0f;
}

void MaterialSetFlatColor(Material* m, int32_t color) {
  m->flatColor = color;
  ColorChannels(color, m->flatColorRgb);
  if (m->colorRamp) BuildColorRamp(m->flatColor, m->transparency, m->colorRamp.get());
}

void MaterialSetTransparency(Material* m, int32_t level) {
  m->transparency = level;
  m->alpha = 1.0f - static_cast<float>(level) / 255.0f;
  if (m->colorRamp) BuildColorRamp(m->flatColor, m->transparency, m->colorRamp.get());
}
