/*
 * Manages a session's textures for scripts: it creates them from files, finds and renames them,
 * reloads or frees their pixels, and sets filters and the key colour. Natives resolve the session
 * first and then the texture within it, answering nil when either is not found. Pixel data moves
 * through decodedPixels and uploadPixels before TextureUpload puts it into the OpenGL texture or
 * softPixels. Code that alters what is drawn ends in MarkPixelsChanged, which flags both the
 * texture and its session.
 */
#include "textures.h"

#include <cstring>
#include <new>
#include <vector>

#include "conventions.h"
#include "engine/material.h"
#include "engine/texture.h"
#include "handles.h"
#include "topologies.h"

namespace {

// The bit of the script's type flags that asks for mipmaps, and also the value M3textureGetType
// answers for them.
constexpr int32_t kTexMipmap = 2;
constexpr int32_t kKeyTolerance = 5;

MachineInterface* K() { return KivKernel(); }

// Reads the session from argument 0 and the texture from argument 1. Use the two results only
// after true; on false, s may be set while t is null.
bool SessionTexture(const Args& args, Session3d** s, Texture** t) {
  *s = SessionFromS3d(args.machine(), args[0]);
  *t = SessionTextureFromHTx3d(args.machine(), *s, args[1]);
  return *t != nullptr;
}

// A new texture of the session, appended to its list; null when it cannot
// be made.
Texture* NewSessionTexture(Session3d* s) {
  auto* t = new (std::nothrow) Texture(s->openGl != 0);
  if (t == nullptr) return nullptr;
  // A slot of 0 counts as a failed construction. In both failures the texture is not in the list,
  // so deleting it leaves no pointer behind.
  if (t->slot == 0 || !PtrListAppend(&s->textures, t)) {
    delete t;
    return nullptr;
  }
  return t;
}

// Flags 2 and 3 give mode 2, flags 0 and 1 give mode 1. The unfiltered mode 0 cannot be chosen
// through flags.
int32_t FilterOfFlags(int32_t flags) { return (flags & kTexMipmap) != 0 ? 2 : 1; }

void MarkPixelsChanged(Session3d* s, Texture* t) {
  t->changed = 1;
  s->checkMaterials = 1;
}

// Drops only the two working buffers; softPixels and the OpenGL name are left to the caller.
void ReleasePixels(Texture* t) {
  t->decodedPixels.reset();
  t->uploadPixels.reset();
}

// The loaded texture's pixels as RGBA with full alpha: read back from
// OpenGL or widened from the software copy; null when there are none.
std::unique_ptr<uint8_t[]> OpaquePixels(const Texture* t) {
  const size_t n = static_cast<size_t>(t->width) * t->height;
  if (t->isGl) {
    std::unique_ptr<uint8_t[]> p = TextureReadBack(t);
    // Alpha read back may still carry an earlier key, so it is overwritten with 255 to let a new
    // key start from opaque pixels.
    if (p)
      for (size_t i = 0; i < n; i++) p[4 * i + 3] = 255;
    return p;
  }
  if (!t->softPixels) return nullptr;
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n * 4]);
  if (!p) return nullptr;
  for (size_t i = 0; i < n; i++) {
    // Three bytes widen to four: pixel 2 is read from bytes 6 to 8 and written to bytes 8 to 10,
    // with its alpha at byte 11.
    std::memcpy(p.get() + 4 * i, t->softPixels.get() + 3 * i, 3);
    p[4 * i + 3] = 255;
  }
  return p;
}

}  // namespace

bool FindTextureFile(const std::string& name, std::string* path) {
  return PartitionPath(name.substr(TextureNameSkipPrefix(name)).c_str(), path);
}

int Native_M3createTexture(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  Texture* t = NewSessionTexture(s);
  if (t == nullptr) return args.Answer(kNil);
  const std::string name = K()->StringData(m, RefBlock(args[1]));
  EngineObjectSetNameString(t, name);
  TextureSetFileName(t, name);
  t->needsReload = 0;
  // The session's default filter is set before the upload further down. Changing that default
  // later does not touch textures that already exist.
  TextureSetFilter(t, s->defaultTextureFilter);
  std::string path;
  if (FindTextureFile(name, &path) && TextureLoadFile(t, path.c_str())) {
    TextureApplyEffects(t);
    TextureUpload(t);
    MarkPixelsChanged(s, t);
    return AnswerNewResource(args, t, S3dTextures);
  }
  // The new texture is still the last entry, so lowering the count takes it off the list. This
  // precedes the delete, so the list does not hold a freed pointer.
  s->textures.count--;
  delete t;
  return args.Answer(kNil);
}

int Native_M3listALLTextures(Machine* m) {
  Args args{m, 1};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr) return args.Answer(kNil);
  return AnswerListedHandles(args, s->textures, S3dTextures);
}

int Native_M3getTexture(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  const std::string name = K()->StringData(m, RefBlock(args[1]));
  for (int32_t i = 0; i < s->textures.count; i++) {
    // The first texture in list order with this name wins when several share it.
    const auto* t = static_cast<const Texture*>(s->textures.items[i]);
    if (t->name == name) return args.Answer(HandleOfObject(m, args[0], S3dTextures, t));
  }
  return args.Answer(kNil);
}

int Native_M3renameTexture(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t) || args.Nil(2)) return args.Answer(kNil);
  const std::string name = K()->StringData(m, RefBlock(args[2]));
  EngineObjectSetNameString(t, name);
  TextureSetFileName(t, name);
  // M3isTextureFilled answers 0 while this is 1, even if loaded is still set from the earlier
  // file.
  t->needsReload = 1;
  return args.Answer(IntValue(0));
}

int Native_M3textureSetGeneralDefaultType(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  if (s == nullptr || args.Nil(1)) return args.Answer(kNil);
  s->defaultTextureFilter = FilterOfFlags(args.Int(1));
  return args.Answer(IntValue(0));
}

int Native_M3textureSetType(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t) || args.Nil(2)) return args.Answer(kNil);
  TextureSetFilter(t, FilterOfFlags(args.Int(2)));
  MarkPixelsChanged(s, t);
  return args.Answer(IntValue(0));
}

int Native_M3textureGetType(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t)) return args.Answer(kNil);
  // Mode 1, which M3textureSetType stores for flags 0, reads back as 0.
  return args.Answer(IntValue(t->filterMode == 2 ? kTexMipmap : 0));
}

int Native_M3isTextureFilled(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t)) return args.Answer(kNil);
  return args.Answer(IntValue(t->loaded && t->needsReload != 1 ? 1 : 0));
}

int Native_M3fillTexture(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t)) return args.Answer(kNil);
  t->decodedPixels.reset();
  t->hasAlpha = 0;
  std::string path;
  // A name that no partition holds answers 0 and leaves loaded as it was. A file that is found but
  // fails to load answers nil and clears loaded.
  if (!FindTextureFile(t->name, &path)) return args.Answer(IntValue(0));
  if (!TextureLoadFile(t, path.c_str())) {
    t->loaded = 0;
    ReleasePixels(t);
    MarkPixelsChanged(s, t);
    return args.Answer(kNil);
  }
  t->uploadPixels.reset();
  // Effects are applied before the upload so that the uploaded image includes them.
  TextureApplyEffects(t);
  TextureUpload(t);
  t->loaded = 1;
  MarkPixelsChanged(s, t);
  return args.Answer(IntValue(0));
}

// Frees the pixels but keeps the texture, its name and its place in the session, so M3fillTexture
// can load it again.
int Native_M3freeTexture(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t)) return args.Answer(kNil);
  ReleasePixels(t);
  if (!s->openGl)
    t->softPixels.reset();
  else
    TextureDeleteGlName(t);
  t->loaded = 0;
  MarkPixelsChanged(s, t);
  return args.Answer(IntValue(0));
}

int Native_M3copyMaterialTexture(Machine* m) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  Material* mat = SessionMaterialFromHMat3d(m, s, args[1]);
  if (mat == nullptr || mat->texture == nullptr) return args.Answer(kNil);
  Texture* source = mat->texture;
  // A count of 1 means that nothing else shares the texture, so the material can keep it and no
  // copy is made. Callers may therefore get the handle of the existing texture.
  if (source->refCount == 1) return args.Answer(HandleOfObject(m, args[0], S3dTextures, source));
  Texture* copy = NewSessionTexture(s);
  if (copy == nullptr) return args.Answer(kNil);
  TextureSetFilter(copy, source->filterMode);
  TextureSetFileName(copy, source->fileName);
  EngineObjectSetNameString(copy, source->name);
  std::memcpy(copy->keyColor, source->keyColor, sizeof copy->keyColor);
  copy->keyTolerance = source->keyTolerance;
  copy->hasAlpha = source->hasAlpha;
  copy->filterMode = source->filterMode;
  copy->width = source->width;
  copy->height = source->height;
  // The copy starts out unloaded. Only a successful read-back from OpenGL below supplies pixels
  // and sets loaded.
  copy->needsReload = 1;
  copy->loaded = 0;
  MarkPixelsChanged(s, copy);
  // A software texture is loaded from its file at the next fill.
  if (source->hasGlName && source->loaded && source->isGl) {
    copy->uploadPixels = TextureReadBack(source);
    if (copy->uploadPixels) {
      TextureUpload(copy);
      copy->loaded = 1;
    }
  }
  // Only this material switches to the copy; other users of the source keep the source.
  MaterialSetTexture(mat, copy);
  mat->changed = 1;
  s->materialsChanged = 1;
  return AnswerNewResource(args, copy, S3dTextures);
}

int Native_M3getTransparencyColor(Machine* m) {
  Args args{m, 2};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t)) return args.Answer(kNil);
  return args.Answer(IntValue(t->keyColor[2] * 65536 + t->keyColor[1] * 256 + t->keyColor[0]));
}

int Native_M3setTransparencyColor(Machine* m) {
  Args args{m, 3};
  Session3d* s;
  Texture* t;
  if (!SessionTexture(args, &s, &t) || args.Nil(2)) return args.Answer(kNil);
  const int32_t c = args.Int(2);
  t->hasAlpha = 1;
  // The colour is split from its high byte down: 0x0A141E stores 10, 20, 30. A tolerance already
  // set is kept, and only 0 is replaced by the default of 5.
  t->keyColor[0] = static_cast<uint8_t>((c >> 16) & 255);
  t->keyColor[1] = static_cast<uint8_t>((c >> 8) & 255);
  t->keyColor[2] = static_cast<uint8_t>(c & 255);
  if (t->keyTolerance == 0) t->keyTolerance = kKeyTolerance;
  if (t->loaded == 1) {
    // A loaded texture is keyed again at once, starting from opaque pixels so that areas hidden by
    // the previous colour return. If no pixels can be had, the new key settings still stay on the
    // texture.
    std::unique_ptr<uint8_t[]> pixels = OpaquePixels(t);
    if (pixels) {
      ReleasePixels(t);
      t->decodedPixels = std::move(pixels);
      TextureApplyKey(t);
      TextureUpload(t);
      MarkPixelsChanged(s, t);
    }
  }
  return args.Answer(IntValue(0));
}
