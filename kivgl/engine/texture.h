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
  // Frees the pixels and, in an OpenGL session, the GL texture.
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

constexpr int32_t kTextureMaxSide = 16384;

// Index just after the closing "%" of a prefix at index 0; 0 without a
// prefix. A prefix without its closing "%" runs to the end of the name.
size_t TextureNameSkipPrefix(const std::string& name);
// Stores a mode of 0 to 2 (others ignored); a loaded OpenGL texture is read
// back and uploaded again with the new filters.
void TextureSetFilter(Texture* t, int32_t mode);
void TextureSetFileName(Texture* t, const std::string& name);
// The level-0 RGBA pixels of the OpenGL texture (bound on the current
// context); null without a GL name or memory.
std::unique_ptr<uint8_t[]> TextureReadBack(const Texture* t);
// Deletes the OpenGL texture name, if any, on the current context.
void TextureDeleteGlName(Texture* t);

// Decodes the file (JPEG, else PNG, else BMP) and fits it; sets `loaded`.
bool TextureLoadFile(Texture* t, const char* path);
// Fit decodedPixels (OpenGL: any sides of 32 to 512) or uploadPixels (the
// pair table alone) to sizes the renderers take, resampling by nearest
// neighbour; false and `loaded` cleared without pixels or memory.
bool TextureFitImage(Texture* t);
bool TextureFitPixels(Texture* t);
// The fitted size of an image: the accepted pairs stay, others are resampled.
void TextureFitSize(bool anyGlSides, int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight);

// uploadPixels from decodedPixels with the prefix's commands applied, then
// decodedPixels freed; false without decodedPixels.
bool TextureApplyEffects(Texture* t);
// The same without the "A" commands, then keyed by the texture's own key.
bool TextureApplyEffectsKeyed(Texture* t);
// The same key on pixels that carry the commands already (read back from
// the texture): the commands are not applied twice.
bool TextureApplyKey(Texture* t);

// The GL texture (with its filters and mipmaps) or softPixels from
// uploadPixels, which it frees; needs the session's context current.
void TextureUpload(Texture* t);
void TextureBind(const Texture* t);
