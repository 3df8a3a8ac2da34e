/*
 * Turns a topology's faces into a script list of polygons and writes such lists back into the
 * faces' first texture coordinates. The eight natives at the end only choose a mode and a number
 * form, integer or float, and pass them to List for reading or Walk for writing. Walk pairs list
 * items with faces in index order, has ReadSlots convert each polygon's corners, blends two lists
 * when morphing, and hands three slots at a time to WriteFace. A slot whose u equals kAbsent is
 * the signal shared by these steps that a corner keeps its value. Only texture coordinates are
 * written: the material and vertex index in an incoming list are not read.
 */
#include "polygons.h"

#include "conventions.h"
#include "handles.h"
#include "topologies.h"

namespace {

// How a slot changes a corner: kSet and kMorph both store the slot's value, since the blend is
// already computed by then, while kDelta adds it to what the face holds.
enum class Change { kSet, kDelta, kMorph };

// A corner slot that leaves its face corner as it is.
constexpr float kAbsent = -100.0f;

// One corner's texture coordinates in engine floats. A default slot is an absent one, so resetting
// to Slot() is enough to make WriteFace pass the corner over.
struct Slot {
  float u = kAbsent, v = kAbsent;
};

// The first four corners of a polygon's corner list; nil corners stay absent.
void ReadSlots(Machine* m, Value polygon, bool floats, Slot out[4], bool present[4]) {
  // Counts positions in the list, not corners found: a nil corner still uses up its index, so the
  // corners after it keep their places.
  int32_t k = 0;
  // Field 1 of the polygon is its corner list. Corners past the fourth are ignored, and a shorter
  // list leaves the remaining entries as the caller set them, which is why Walk clears both arrays
  // first. The polygon itself must not be nil; Walk checks that before calling.
  for (ListWalk w(m, TupleField(m, polygon, 1)); !w.Done() && k < 4; w.Next(), k++) {
    Value corner = w.Item();
    present[k] = corner != kNil;
    if (!present[k]) continue;
    // Fields 1 and 2 are u and v; field 0, the vertex index, is skipped, so corners are matched to
    // the face by position alone.
    out[k].u = TexCoordFromScript(TupleField(m, corner, 1), floats);
    out[k].v = TexCoordFromScript(TupleField(m, corner, 2), floats);
  }
}

// Writes three slots into a face's set-1 corners by the native's rule.
void WriteFace(TopologyFace* f, const Slot* const slots[3], Change change) {
  for (int32_t k = 0; k < 3; k++) {
    const Slot& s = *slots[k];
    // Exact float comparison works here because the marker is copied and never computed with. Only
    // u is tested, and it decides for v as well.
    if (s.u == kAbsent) continue;
    if (change == Change::kDelta)
      f->uv1[k] = KUV(f->uv1[k].u + s.u, f->uv1[k].v + s.v);
    else
      f->uv1[k] = KUV(s.u, s.v);
  }
  // Comes after the loop so that it runs on the finished corners, once per face, even if the three
  // slots were all absent.
  FaceSetRangesOf(f, 0);
}

// Serves the set, delta and morph natives. One polygon feeds one face, or two when it has a fourth
// corner: with the lists [quad, triangle], faces 0 and 1 come from the quad and face 2 from the
// triangle. Faces beyond the end of the list are left alone, and the answer is still 0.
int Walk(Machine* m, Change change, bool floats) {
  bool morph = change == Change::kMorph;
  // The counts match the argument counts of the table rows: session, object and list, plus a
  // second list and a blend factor for morphing.
  Args args{m, morph ? 5 : 3};
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = s != nullptr && !args.Nil(1) ? ShownTopologyFromH3d(m, args[1]) : nullptr;
  float f = 0;
  // The integer form is scaled by kMorphUnit so that the blend below works on one float factor in
  // both forms.
  if (morph && !args.Nil(4)) f = floats ? ValueToFloat(args[4]) : static_cast<float>(args.Int(4)) * kMorphUnit;
  // Everything is checked before the first write, so a nil answer means no face was touched. The
  // integer form also refuses a factor of -1, which the float form accepts.
  if (t == nullptr || args.Nil(2) || (morph && (args.Nil(3) || args.Nil(4) || (!floats && args.NilOrMinusOne(4)))))
    return args.Answer(kNil);
  ListWalk first(m, args[2]), second(m, morph ? args[3] : kNil);
  // Declared outside the loop because a four-cornered polygon's slots are needed again in the next
  // pass, for its second face.
  Slot slots[4];
  bool pending = false;
  for (int32_t i = 0; i < t->faceCount;) {
    TopologyFace* face = &t->faces[static_cast<size_t>(i)];
    // Tested before the end of the lists, so a four-cornered polygon that is the last item still
    // gets its second face. The loop bound comes first, though: if the quad fell on the last face,
    // its fourth corner goes unused.
    if (pending) {
      // The second triangle of the fan: corners 0, 1, 2 went to the previous face and 0, 2, 3 go
      // to this one. No list item is consumed here.
      const Slot* fan[3] = {&slots[0], &slots[2], &slots[3]};
      WriteFace(face, fan, change);
      pending = false;
      i++;
      continue;
    }
    // When morphing, the shorter of the two lists ends the walk.
    if (first.Done() || (morph && second.Done())) break;
    Value a = first.Item(), b = morph ? second.Item() : kNil;
    first.Next();
    second.Next();
    // Advances before the nil test, so a nil polygon skips exactly one face and the following
    // items stay aligned. The face pointer was taken earlier and still refers to the current one.
    i++;
    if (a == kNil || (morph && b == kNil)) continue;
    bool present[4] = {false, false, false, false};
    for (Slot& slot : slots) slot = Slot();
    ReadSlots(m, a, floats, slots, present);
    if (morph) {
      Slot other[4];
      bool otherPresent[4] = {false, false, false, false};
      ReadSlots(m, b, floats, other, otherPresent);
      for (int32_t k = 0; k < 4; k++) {
        // A corner takes part only if both lists give it. That covers the fourth corner too, so
        // the second face is written only when both polygons have four.
        present[k] = present[k] && otherPresent[k];
        // The factor weighs the first list and its complement the second: with f = 0.25, u values
        // of 8 and 4 give 2 + 3 = 5. A corner missing on either side becomes absent again, as
        // blending the marker would yield an ordinary-looking number.
        slots[k] =
            present[k] ? Slot{slots[k].u * f + other[k].u * (1 - f), slots[k].v * f + other[k].v * (1 - f)} : Slot();
      }
    }
    pending = present[3];
    const Slot* head[3] = {&slots[0], &slots[1], &slots[2]};
    WriteFace(face, head, change);
  }
  // Done once after the walk rather than per face, and also when the lists were empty and nothing
  // changed.
  MarkTopology(s, t, kMarkFaces | kMarkNotStatic);
  return args.Answer(IntValue(0));
}

// Builds one polygon per face, each with three corners and never a fourth, so a list read here and
// given to Walk lines up item for face. A topology without faces answers nil, not an empty list.
int List(Machine* m, bool floats) {
  Args args{m, 2};
  Session3d* s = SessionFromS3d(m, args[0]);
  Topology* t = s != nullptr ? ShownTopologyFromH3d(m, args[1]) : nullptr;
  if (t == nullptr || t->faceCount == 0) return args.Answer(kNil);
  MachineInterface* k = KivKernel();
  return args.AnswerBuilt([&] {
    // The callback runs for one face at a time and must leave exactly one value on the stack when
    // it returns 1; -1 reports that a push or an allocation failed.
    return PushListOnS3d(m, t->faceCount, [&](int32_t i, Value current) {
      const TopologyFace& f = t->faces[static_cast<size_t>(i)];
      // Pushed first because the material is the first field of the polygon tuple, below the
      // corners that follow.
      if (k->StackPush(m, HandleOfObject(m, current, S3dMaterials, f.material)) != 0) return -1;
      for (int32_t c = 0; c < 3; c++)
        if (PushTuple(m, {IntValue(f.vertexIndex[c]), TexCoordToScript(f.uv1[c].u, floats),
                          TexCoordToScript(f.uv1[c].v, floats)}) != 0)
          return -1;
      // Three corner tuples collapse into one list, leaving the material and that list, which then
      // become the pair. The stack goes from four values to two to one, so the counts 3 and 2 must
      // follow any change to the pushes above.
      return MakeListOfTop(m, 3) == 0 && MakeTupleOfTop(m, 2) == 0 ? 1 : -1;
    });
  });
}

}  // namespace

// The eight entry points differ only in the arguments given here. The F forms pass true, which
// selects float conversion of the coordinates and, when morphing, of the factor.
int Native_M3listOfPolygons(Machine* m) { return List(m, false); }
int Native_M3listOfPolygonsF(Machine* m) { return List(m, true); }
int Native_M3setPolygons(Machine* m) { return Walk(m, Change::kSet, false); }
int Native_M3setPolygonsF(Machine* m) { return Walk(m, Change::kSet, true); }
int Native_M3deltaPolygons(Machine* m) { return Walk(m, Change::kDelta, false); }
int Native_M3deltaPolygonsF(Machine* m) { return Walk(m, Change::kDelta, true); }
int Native_M3morphPolygons(Machine* m) { return Walk(m, Change::kMorph, false); }
int Native_M3morphPolygonsF(Machine* m) { return Walk(m, Change::kMorph, true); }
