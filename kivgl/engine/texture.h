// One image for the renderers, named by its reference text: an optional
// effect prefix between "%" signs, then the file name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine_object.h"

class Texture : public EngineObject {
 public:
  explicit Texture(bool isGl);
  ~Texture() override;
  uint8_t keyColor[3] = {0, 0, 0};
  uint8_t keyTolerance = 0;
  int32_t width = 0, height = 0;
  std::unique_ptr<uint8_t[]> decodedPixels;
  std::unique_ptr<uint8_t[]> uploadPixels;
  int32_t filterMode = -1;
  uint32_t glName = 0;
  uint8_t hasGlName = 0;
  std::string fileName;
  uint8_t changed = 1;
  uint8_t needsReload = 1;
  uint8_t loaded = 0;
  uint8_t isGl;
  std::unique_ptr<uint8_t[]> softPixels;
  uint8_t hasAlpha = 0;
};

// Index just after the closing "%" of a prefix at index 0; 0 without a
// prefix. A prefix without its closing "%" runs to the end of the name.
size_t TextureNameSkipPrefix(const std::string& name);
// Stores a mode of 0 to 2 (others ignored).
void TextureSetFilter(Texture* t, int32_t mode);
void TextureSetFileName(Texture* t, const std::string& name);
