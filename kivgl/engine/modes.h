// Process-wide choices the plug-in's load makes once, read by the engine.
#pragma once

#include <cstdint>

// 1 when sessions and surfaces render through OpenGL, 0 for the software
// renderer; set only by the load entry.
extern uint8_t HardwareMode;
// The processor's SSE and SSE2, detected at load.
extern uint8_t Sse1Enabled;
extern uint8_t Sse2Enabled;

// The software renderer's one-line depth buffer: static storage of the
// library (a heap block would outlive the unloaded plug-in as a leak).
constexpr int kScanlineDepthFloats = 1600;
extern float ScanlineDepthBuffer[kScanlineDepthFloats];
