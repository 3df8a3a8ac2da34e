// PCM WAV files as the file devices write and read them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/wave/wave.h"

// Writes the 44-byte header of a PCM WAV holding data_bytes at the start.
void WaveFileWriteHeader(FILE* f, const WaveFormat& format, uint32_t data_bytes);
// Finds the data chunk of a PCM WAV of the given format; false for another
// format or no WAV at all.
bool WaveFileSeekData(FILE* f, const WaveFormat& want, uint32_t* data_bytes);
