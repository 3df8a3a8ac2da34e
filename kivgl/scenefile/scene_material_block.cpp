// The "material" block: colours, type keywords and textures found (or
// made) by name.
#include <cstring>

#include "engine/material.h"
#include "engine/texture.h"
#include "scene_blocks.h"

namespace {

// Reads a material block one keyword line at a time and changes the new material as it goes.
// SceneLoadMaterial lists the material first, FindOrMakeTexture supplies textures shared by name,
// and ApplyType turns type words into bits. Later lines work on what earlier ones left, so their
// order counts. New textures get their effects and upload only at the closing "}", through
// FinishTexture.
constexpr const char* kMatEnd = "unexpected end of file - M3DloadMat in Material : %s\n";

void ApplyType(Material* m, const char* word) {
  struct Bit {
    const char* word;
    int32_t set, clear;
  };
  // FLAT has no bit of its own, it only takes MAT_TEXTURED away. After a "texture" line it leaves
  // the texture set but the bit clear; a "texture" line after it sets the bit again.
  static const Bit kBits[] = {
      {"FLAT", 0, MAT_TEXTURED},
      {"LIGHT", MAT_LIGHT, 0},
      {"NOLIGHT", 0, MAT_LIGHT},
      {"GOURAUD", MAT_GOURAUD, 0},
      {"ENV", MAT_ENV, 0},
      {"TEXTURED", MAT_TEXTURED, 0},
      {"TEXTURED_BIS", MAT_TEXTURED_BIS, 0},
      {"COLOR1", MAT_COLOR1, 0},
      {"COLOR2", MAT_COLOR2, 0},
      {"COLOR_VERTEX", MAT_COLOR_VERTEX, 0},
  };
  // The number is joined to the word, so only the first 12 characters are compared:
  // "TRANSPARENCY50" passes 50 on. The table below needs whole words and could not match it.
  if (std::strncmp(word, "TRANSPARENCY", 12) == 0) {
    m->typeBits |= MAT_TRANSP;
    MaterialSetTransparency(m, SceneInt(word + 12));
    m->changed = 1;
    return;
  }
  // A word not in the table changes nothing and is not reported.
  for (const Bit& b : kBits) {
    if (std::strcmp(word, b.word) != 0) continue;
    m->typeBits = (m->typeBits | b.set) & ~b.clear;
    m->changed = 1;
    return;
  }
}

// The session's oldest texture of the name, or a new one looked up in the
// data partitions (left unloaded when not found); null when none can be made.
Texture* FindOrMakeTexture(Session3d* s, const std::string& name) {
  for (int32_t i = 0; i < s->textures.count; i++) {
    auto* t = static_cast<Texture*>(s->textures.items[i]);
    // A known texture is returned as it stands; its file is not read again.
    if (t->name == name) return t;
  }
  auto* t = SceneCreate<Texture>("M3DloadMat", name, s->openGl != 0);
  if (t == nullptr) return nullptr;
  if (!PtrListAppend(&s->textures, t)) {
    delete t;
    SceneReport("object cannot be made - M3DloadMat : %s\n", name, "object cannot be made");
    return nullptr;
  }
  TextureSetFilter(t, s->defaultTextureFilter);
  TextureSetFileName(t, name);
  EngineObjectSetNameString(t, name);
  // Marks the texture as new for FinishTexture, which passes over those without the flag.
  t->needsReload = 1;
  // Not found, the texture stays unloaded without a report.
  std::string path;
  // The prefix is cut off only for the file search. The texture keeps the full name, so another
  // material must spell the prefix as well to share it.
  if (SceneFindFile(name.substr(TextureNameSkipPrefix(name)), &path) && !TextureLoadFile(t, path.c_str())) {
    // A file that was found but failed to load leaves no pixels behind, and loaded at 0 keeps
    // FinishTexture from uploading it.
    t->loaded = 0;
    t->decodedPixels.reset();
    t->uploadPixels.reset();
  }
  SceneMakeHandle(t, kHandleTexture);
  return t;
}

// At the block's end a texture loaded for it takes its effects and is uploaded.
void FinishTexture(Texture* t) {
  if (t == nullptr || !t->loaded || !t->needsReload) return;
  if (TextureApplyEffects(t)) TextureUpload(t);
}

}  // namespace

int SceneLoadMaterial(Session3d* s, SceneReadContext* ctx) {
  // Copied, since ctx holds other tokens once the next line is read.
  std::string name = ctx->tokens[1];
  auto* m = SceneCreate<Material>("M3DloadMat", name, s->openGl != 0);
  if (m == nullptr) return -1;
  if (!PtrListAppend(&s->materials, m)) {
    delete m;
    return SceneReport("object cannot be made - M3DloadMat : %s\n", name, "object cannot be made");
  }
  EngineObjectSetNameString(m, name);
  SceneMakeHandle(m, kHandleMaterial);
  for (;;) {
    if (!SceneNext(ctx, kMatEnd, name, "unexpected end of file - M3DloadMat")) return -1;
    const char* key = ctx->tokens[0];
    int32_t n = ctx->tokenCount;
    if (n == 1 && std::strcmp(key, "}") == 0) {
      FinishTexture(m->texture);
      FinishTexture(m->textureBis);
      return 0;
    }
    if (n == 2 && std::strcmp(key, "color") == 0) {
      MaterialSetFlatColor(m, SceneColor(ctx->tokens[1]));
    } else if (n == 2 && std::strcmp(key, "facecolor1") == 0) {
      m->faceColor1 = SceneColor(ctx->tokens[1]);
      // The float channels are derived from the packed colour and must be set along with it.
      ColorChannels(m->faceColor1, m->faceColor1Rgb);
    } else if (n == 2 && std::strcmp(key, "facecolor2") == 0) {
      m->faceColor2 = SceneColor(ctx->tokens[1]);
      ColorChannels(m->faceColor2, m->faceColor2Rgb);
    } else if ((n == 2 && std::strcmp(key, "texture") == 0) || (n == 3 && std::strcmp(key, "texturebis") == 0)) {
      Texture* t = FindOrMakeTexture(s, ctx->tokens[1]);
      if (t == nullptr) return -1;
      if (n == 2) {
        MaterialSetTexture(m, t);
        m->typeBits |= MAT_TEXTURED;
      } else {
        MaterialSetTextureBis(m, t);
        m->typeBits |= MAT_TEXTURED_BIS;
        m->textureBisAlpha = SceneReal(ctx->tokens[2]);
      }
      m->changed = 1;
    } else if (n == 2 && std::strcmp(key, "type") == 0) {
      ApplyType(m, ctx->tokens[1]);
    } else {
      // A known keyword with the wrong number of tokens ends here too. The material stays in the
      // session's list, with the lines before already applied.
      return SceneReport("}, color, texture or type expected - M3DloadMat in Material : %s\n", name,
                         "}, color, texture or type expected - M3DloadMat");
    }
  }
}
