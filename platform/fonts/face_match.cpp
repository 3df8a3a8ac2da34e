/*
 * Turns a family, weight and slant into a font file. MatchFace tries the wanted family, then the
 * fallback family, and last builds a path by hand without checking that the file exists. Lookup
 * asks fontconfig for its nearest font, and MatchNames then checks that font's names, because
 * fontconfig answers with another family when it lacks the one asked for.
 */
#include "platform/fonts/face_match.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <mutex>

namespace {

// The family as one of the match's own names, or empty.
bool MatchNames(FcPattern* match, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
    if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) return true;
  return false;
}

bool Lookup(const std::string& family, int weight, bool italic, FaceMatch* out) {
  static std::once_flag once;
  static bool ready = false;
  // A failed start is remembered, and later lookups then fail at once.
  std::call_once(once, [] { ready = FcInit() == FcTrue; });
  if (!ready) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* name = nullptr;
  bool found = MatchNames(match, family) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
               FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch;
  if (found) {
    // The strings belong to the match, so they are copied before it is destroyed.
    out->family = reinterpret_cast<const char*>(name);
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

FaceMatch MatchFace(const std::string& family, int weight, bool italic) {
  FaceMatch match;
  if (!family.empty() && Lookup(family, weight, italic, &match)) return match;
  if (Lookup(kFallbackFamily, weight, italic, &match)) return match;
  bool bold = weight >= 600;
  match.family = kFallbackFamily;
  // Weight 700 with italic gives DejaVuSans-BoldOblique.ttf, 400 upright gives DejaVuSans.ttf.
  match.file = std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans") + (bold || italic ? "-" : "") +
               (bold ? "Bold" : "") + (italic ? "Oblique" : "") + ".ttf";
  return match;
}
