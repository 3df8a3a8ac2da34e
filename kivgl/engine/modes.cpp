/*
 * Defines the process-wide mode flags and the software depth line, which start at zero.
 */
#include "modes.h"

uint8_t HardwareMode = 0;
uint8_t Sse1Enabled = 0;
uint8_t Sse2Enabled = 0;
float ScanlineDepthBuffer[kScanlineDepthFloats];
