// WMP-1.0.pkg: movies played through a filter graph into 24-bit bitmaps,
// with a frame reflex and a state reflex per stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kernel/machine_interface.h"

class FilterGraph;
class CTextureRenderer;

// One stream, behind word 0 of its WmpStream value (as an address-table
// handle).
struct WmpStreamRecord {
  int32_t id = 0;
  int32_t frame_bytes = 0;
  uint16_t* frame_buffer = nullptr;  // RGB555, top row first; owned
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  Machine* machine = nullptr;
  std::atomic<uint8_t> frame_pending{0};
  // Set once a frame was converted into the buffer: blits wait for it.
  std::atomic<bool> has_frame{false};
  // The graph stands for its builder, control, audio, event and seeking faces.
  std::unique_ptr<FilterGraph> graph;
  std::unique_ptr<CTextureRenderer> renderer;
  int32_t remote = 0;
  int32_t muted = 0;
  int32_t attenuation = -624;
  int32_t volume = 75;
  uint32_t handle = 0;  // its address-table handle
};

// The WmpState tags.
enum WmpStateTag : int32_t {
  kWmpBuffering = 620,
  kWmpContacting = 621,
  kWmpOnBegin = 622,
  kWmpOnPause = 623,
  kWmpOnStop = 624,
  kWmpOnClosed = 6205,
  kWmpOnOpened = 6206,
};

// Hooks the three messages, registers the package and "OBJTYPEWMP"; the
// package's registration result.
int RegisterWmpPackage(Machine* m, MachineInterface* kernel);
// Queues the state for the stream's state reflex.
void PostWmpState(int32_t id, WmpStateTag tag);
// Queues the stream's frame message.
void PostWmpFrame(int32_t id);
// The warning line of a failed call's result.
void LogHresult(int32_t hr);
// For a failed result (negative): logs the message and the result's line.
bool Failed(int32_t hr, const char* message);
// A drive path or a name beginning "file" in any case is local.
bool WmpNameIsRemote(const char* name);
