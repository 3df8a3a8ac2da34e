// One Real stream's record and the deliveries to its reflexes (0 frame,
// 1 state) on the machine that made it.
#pragma once

#include <cstdint>

#include "kernel/machine.h"

struct RealStreamRecord {
  int32_t id = 0;  // handle of the stream's object
  int32_t frame_bytes = 0;
  uint8_t* frame_buffer = nullptr;  // blue, green, red, top row first; owned
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  Machine* machine = nullptr;
};

// Tags of the script's RealState constructors.
enum RealStateTag : int32_t {
  kRealBuffering = 0,
  kRealContacting,
  kRealOnBegin,
  kRealOnPause,
  kRealOnStop,
  kRealOnClosed,
  kRealOnOpened,
  kRealPosition,
  kRealError,
};

// The object type "OBJTYPEREAL" (-1 until registered).
int32_t RealObjectType();
void SetRealObjectType(int32_t type);

// Runs the stream's frame reflex with no arguments.
void DeliverRealFrame(const RealStreamRecord* r);
// Runs the stream's state reflex with RealError [number text]; a missing
// object or reflex, or a failing step, drops it.
void DeliverRealError(const RealStreamRecord* r, int32_t number, const char* text);
