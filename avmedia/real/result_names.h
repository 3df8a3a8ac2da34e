// The symbolic names of the Real player core's result codes.
#pragma once

#include <cstdint>

constexpr int32_t kRealDecoderNotFound = static_cast<int32_t>(0x80040201);
constexpr int32_t kRealAccessDenied = static_cast<int32_t>(0x80070005);
constexpr int32_t kRealNotAuthorized = static_cast<int32_t>(0x800400CE);

// "PNR_..." for a known code, "Unknown" for any other.
const char* RealResultName(int32_t code);
