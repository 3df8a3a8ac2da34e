// wtree.pkg: trees of script windows and the drag of their items.
#pragma once

#include <cstdint>

#include "kernel/machine.h"
#include "platform/messages/messages.h"

// The tree's reflexes on its notifications (the parent's WM_NOTIFY):
// expanded (0), selection changed (1), and the start of a drag.
void TreeExpanded(Machine* m, WndHandle tree, uint32_t item, uint32_t state);
void TreeSelected(Machine* m, WndHandle tree, uint32_t item);
void StartTreeDrag(Machine* m, WndHandle tree, uint32_t item);
