// The compiler's first pass: reads every declaration of a package source,
// infers the types of functions and global variables and adds a label for
// every declared name to the new package's label list.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

struct CompileContext;
class LabelIndex;

// The working slots of one compilation, as stack indices. The package loader
// keeps the environment on the stack and pushes two nils above it: the
// label list (newest label first) and the second pass's reference list.
// Both passes work on the same slots; each keeps its locals apart.
struct CompileSlots {
  int32_t env;
  int32_t labels;
  int32_t refs;
  // The index of the label list that each pass keeps while it runs.
  LabelIndex* index = nullptr;
};

// The slots of an environment on the top with the two nils pushed above it.
inline CompileSlots CompileSlotsOnTop(const Machine* m) {
  int32_t top = StackGetTop(m);
  return CompileSlots{top + 2, top + 1, top, nullptr};
}

// With the environment on the top, pushes the two nils and describes them.
int CompileSlotsPush(Machine* m, CompileSlots* slots);

// Reads the declarations to the end of the text; 0 or a negative code with
// the message in the context. The stack is left as it was found; on failure
// the labels of earlier packages that the pass changed are restored.
int CheckPackage(Machine* m, CompileContext* c, const CompileSlots& slots);

// The same, but the changes to earlier packages' labels stay listed in
// undo_slot (nil at first) whatever the result, so that a caller whose later
// step fails can still take them back with CheckUndo.
int CheckPackageKeepingUndo(Machine* m, CompileContext* c, const CompileSlots& slots, int32_t undo_slot);
void CheckUndo(Machine* m, int32_t undo_slot);
