#include "render_groups.h"

#include "material.h"
#include "texture.h"

namespace {

TextureGroup& GroupOf(std::vector<TextureGroup>& groups, Texture* t) {
  for (TextureGroup& g : groups)
    if (g.texture == t) return g;
  groups.emplace_back();
  groups.back().texture = t;
  return groups.back();
}

MaterialGroup& GroupOf(std::vector<MaterialGroup>& groups, Material* m) {
  for (MaterialGroup& g : groups)
    if (g.material == m) return g;
  groups.emplace_back();
  groups.back().material = m;
  return groups.back();
}

// The array of a bucket by the material's colour bits for that texture.
std::vector<TopologyFace*>& ColorArray(FaceBucket& b, const Material* m, int32_t colorBit) {
  if (MaterialHasType(m, MAT_COLOR_VERTEX) && MaterialHasType(m, colorBit)) return b.vertexColorFaces;
  if (MaterialHasType(m, colorBit)) return b.faceColorFaces;
  return b.otherFaces;
}

bool Loaded(const Texture* t) { return t != nullptr && t->loaded; }

}  // namespace

int WrapBucket(uint8_t inRangeU, uint8_t inRangeV) { return (inRangeU ? 0 : 2) + (inRangeV ? 0 : 1); }

void TopologyRegroup(Topology* t) {
  t->groups.reset(new RenderGroups());
  RenderGroups& g = *t->groups;
  for (TopologyFace& f : t->faces) {
    Material* m = f.material;
    if (m == nullptr) continue;
    bool translucent = MaterialHasType(m, MAT_TRANSP) && m->transparency != 0;
    if (!translucent && MaterialHasType(m, MAT_TEXTURED) && Loaded(m->texture)) {
      std::vector<TextureGroup>& target = MaterialHasType(m, MAT_TRANSP) ? g.alphaTestGroups
                                          : MaterialHasType(m, MAT_ENV)  ? g.envGroups
                                                                         : g.texturedGroups;
      TextureGroup& group = GroupOf(target, m->texture);
      if (&target == &g.envGroups) {
        FaceBucket& b = group.buckets[3];
        (MaterialHasType(m, MAT_GOURAUD) ? b.vertexColorFaces : b.faceColorFaces).push_back(&f);
      } else {
        ColorArray(group.buckets[WrapBucket(f.uv1InRangeU, f.uv1InRangeV)], m, MAT_COLOR1).push_back(&f);
      }
      if (MaterialHasType(m, MAT_TEXTURED_BIS) && Loaded(m->textureBis)) {
        TextureGroup& second = GroupOf(g.secondTextureGroups, m->textureBis);
        ColorArray(second.buckets[WrapBucket(f.uv2InRangeU, f.uv2InRangeV)], m, MAT_COLOR2).push_back(&f);
      }
    } else if (translucent) {
      g.translucentFaces.push_back(&f);
    } else {
      ColorArray(g.plainFaces, m, MAT_COLOR1).push_back(&f);
    }
    bool lit = MaterialHasType(m, MAT_LIGHT) && !translucent;
    std::vector<MaterialGroup>& target = !lit                              ? g.unlitGroups
                                         : MaterialHasType(m, MAT_GOURAUD) ? g.smoothLitGroups
                                                                           : g.flatLitGroups;
    GroupOf(target, m).faces.push_back(&f);
  }
}
