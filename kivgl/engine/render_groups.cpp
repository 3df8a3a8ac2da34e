/*
 * Sorts a topology's faces in one walk over them and stores the result on the topology. A face
 * with a material enters either a texture group, the plain bucket or the translucent list, and
 * then also one material group, so later passes find it by either key. The groups hold bare
 * pointers into the face vector, so faces must not be added or moved without regrouping
 * afterwards.
 */
#include "render_groups.h"

#include "material.h"
#include "texture.h"

namespace {

// The first group of the key, appended when there is none.
template <class Group, class Key>
Group& GroupOf(std::vector<Group>& groups, Key* key, Key* Group::*field) {
  for (Group& g : groups)
    if (g.*field == key) return g;
  groups.emplace_back();
  groups.back().*field = key;
  return groups.back();
}

// The array of a bucket by the material's colour bits for that texture.
std::vector<TopologyFace*>& ColorArray(FaceBucket& b, const Material* m, int32_t colorBit) {
  // Vertex colour needs both bits; the texture's colour bit alone means one colour per face.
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
    // MAT_TRANSP with a transparency of 0 is not translucent: such a face goes to the alpha-test
    // groups when its texture is loaded, else to the plain ones.
    bool translucent = MaterialHasType(m, MAT_TRANSP) && m->transparency != 0;
    if (!translucent && MaterialHasType(m, MAT_TEXTURED) && Loaded(m->texture)) {
      std::vector<TextureGroup>& target = MaterialHasType(m, MAT_TRANSP) ? g.alphaTestGroups
                                          : MaterialHasType(m, MAT_ENV)  ? g.envGroups
                                                                         : g.texturedGroups;
      TextureGroup& group = GroupOf(target, m->texture, &TextureGroup::texture);
      // Environment faces ignore the range bytes and use bucket 3, repeat in both directions.
      if (&target == &g.envGroups) {
        FaceBucket& b = group.buckets[3];
        (MaterialHasType(m, MAT_GOURAUD) ? b.vertexColorFaces : b.faceColorFaces).push_back(&f);
      } else {
        ColorArray(group.buckets[WrapBucket(f.uv1InRangeU, f.uv1InRangeV)], m, MAT_COLOR1).push_back(&f);
      }
      if (MaterialHasType(m, MAT_TEXTURED_BIS) && Loaded(m->textureBis)) {
        TextureGroup& second = GroupOf(g.secondTextureGroups, m->textureBis, &TextureGroup::texture);
        ColorArray(second.buckets[WrapBucket(f.uv2InRangeU, f.uv2InRangeV)], m, MAT_COLOR2).push_back(&f);
      }
    } else if (translucent) {
      g.translucentFaces.push_back(&f);
    } else {
      ColorArray(g.plainFaces, m, MAT_COLOR1).push_back(&f);
    }
    // Translucent faces count as unlit even with MAT_LIGHT, so they stand in both translucentFaces
    // and unlitGroups.
    bool lit = MaterialHasType(m, MAT_LIGHT) && !translucent;
    std::vector<MaterialGroup>& target = !lit                              ? g.unlitGroups
                                         : MaterialHasType(m, MAT_GOURAUD) ? g.smoothLitGroups
                                                                           : g.flatLitGroups;
    GroupOf(target, m, &MaterialGroup::material).faces.push_back(&f);
  }
}
