// Wave-out and wave-in devices: PCM buffers queued by the machine's thread,
// played or filled on the device's thread, and handed back by messages
// posted to a callback window.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// Posted to the callback window; wparam is the device, lparam (done and
// data) the buffer's handle, read with WaveHeaderFromMessage.
constexpr uint32_t kMsgWaveOutOpen = 0x3BB;
constexpr uint32_t kMsgWaveOutClose = 0x3BC;
constexpr uint32_t kMsgWaveOutDone = 0x3BD;
constexpr uint32_t kMsgWaveInOpen = 0x3BE;
constexpr uint32_t kMsgWaveInClose = 0x3BF;
constexpr uint32_t kMsgWaveInData = 0x3C0;

// Results keep the platform's multimedia error numbers.
constexpr int kWaveOk = 0;
constexpr int kWaveErrBadDeviceId = 2;
constexpr int kWaveErrAllocated = 4;
constexpr int kWaveErrInvalidHandle = 5;
constexpr int kWaveErrNoDriver = 6;
constexpr int kWaveErrNoMemory = 7;
constexpr int kWaveErrBadFormat = 32;
constexpr int kWaveErrStillPlaying = 33;
constexpr int kWaveErrUnprepared = 34;

enum class WaveDirection { kOut, kIn };

// PCM, 8-bit samples unsigned (silence 128), 16-bit signed little-endian.
struct WaveFormat {
  uint32_t channels = 1;
  uint32_t samples_per_second = 8000;
  uint32_t bits_per_sample = 8;
};

constexpr uint32_t kWaveHeaderDone = 0x01;
constexpr uint32_t kWaveHeaderPrepared = 0x02;
constexpr uint32_t kWaveHeaderInQueue = 0x10;

// The caller owns the header and its data; from WaveQueue until the device
// gives the buffer back, only the device touches them.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t recorded = 0;  // bytes filled by a wave-in device
  uint32_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
  uint32_t handle = 0;  // while prepared
};

using WaveDevice = uint32_t;  // never 0

// Opens the default device of the direction and posts its open message.
int WaveOpen(WaveDirection direction, const WaveFormat& format, WndHandle window, WaveDevice* device);
// Prepared headers can be queued; a header is unprepared once it is back,
// also after its device closed.
int WavePrepare(WaveHeader* header);
int WaveUnprepare(WaveHeader* header);
// Writes a buffer to a wave-out device, or adds one to be filled by a
// wave-in device, behind those queued.
int WaveQueue(WaveDevice device, WaveHeader* header);
// Starts recording (wave-out devices play as buffers come).
int WaveStart(WaveDevice device);
// Stops the device and gives back every queued buffer, in order, with its
// done or data message; a wave-in buffer keeps what was recorded.
int WaveReset(WaveDevice device);
// kWaveErrStillPlaying while buffers are queued; else stops the device,
// posts its close message and forgets it.
int WaveClose(WaveDevice device);
WaveHeader* WaveHeaderFromMessage(intptr_t lparam);
// Bytes of queued buffers a wave-out device has played since it opened
// (what it played of its own silence not counted): a clock for players.
uint64_t WavePlayedBytes(WaveDevice device);
