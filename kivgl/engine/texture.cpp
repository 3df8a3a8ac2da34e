#include "texture.h"

Texture::Texture(bool gl) : isGl(gl ? 1 : 0) { type = kTypeTexture; }

Texture::~Texture() = default;

size_t TextureNameSkipPrefix(const std::string& name) {
  if (name.empty() || name[0] != '%') return 0;
  size_t end = name.find('%', 1);
  return end == std::string::npos ? name.size() : end + 1;
}

void TextureSetFilter(Texture* t, int32_t mode) {
  if (mode < 0 || mode > 2) return;
  t->filterMode = mode;
}

void TextureSetFileName(Texture* t, const std::string& name) { t->fileName = name; }
