// One Real stream's record and the deliveries to its reflexes (0 frame,
// 1 state) on the machine that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kernel/machine.h"

class RealUnknown;
class RealClientContext;
class RealPlayerApi;
class RealErrorSinkControlApi;
class RealAudioPlayerApi;

struct RealStreamRecord {
  int32_t id = 0;  // handle of the stream's object
  int32_t frame_bytes = 0;
  uint8_t* frame_buffer = nullptr;  // blue, green, red, top row first; owned
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  Machine* machine = nullptr;
  // Answers to the core's authentication requests, when given.
  std::optional<std::string> user_name, password;
  // Each holds one reference while set.
  RealClientContext* context = nullptr;
  RealUnknown* player_object = nullptr;
  RealPlayerApi* player = nullptr;
  RealUnknown* error_sink = nullptr;
  RealErrorSinkControlApi* error_sink_control = nullptr;
  RealAudioPlayerApi* audio_player = nullptr;
  uint32_t handle = 0;  // its address-table handle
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
// Pushes a state's argument; 0 or the failing code.
using RealArgumentPush = std::function<int(Machine*)>;
// Runs the stream's state reflex with the state of the tag (and the
// argument push_argument pushes, when given); a missing object or reflex,
// or a failing step, drops it.
void DeliverRealState(const RealStreamRecord* r, int32_t tag, const RealArgumentPush& push_argument = nullptr);
// Makes a 2-field tuple of the two values on top of the stack; 0 or the failing code.
int MakeRealPair(Machine* m);
// RealError [number text].
void DeliverRealError(const RealStreamRecord* r, int32_t number, const char* text);

// The stream made last, to which the core's errors go; null once freed.
RealStreamRecord* LastRealStream();
void SetLastRealStream(RealStreamRecord* r);
// Forgets r when it is the stream made last.
void ForgetRealStream(const RealStreamRecord* r);
