// The platform's stand-in for the Real player core: an engine whose players
// open local files only and report their opening, progress and controls to
// the advise sinks.
#pragma once

#include "real/real_core.h"

// The stand-in's "CreateEngine": 0 and a referenced engine.
int32_t CreateStandInRealEngine(RealEngineApi** out);
