#include "window_messages.h"

int HandleWindowMessage2D(Machine*, uint32_t, uint32_t, uint32_t, int32_t, int32_t*) { return 1; }
