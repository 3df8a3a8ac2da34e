// Video capture drivers 0 to 9: the V4L2 devices /dev/video0 to 9. With
// VESK_CAPTURE set, driver 0 is a synthetic source instead (its value
// "pattern" for a moving test pattern, else a file of raw frames).
#pragma once

#include <string>

constexpr int kCaptureDrivers = 10;

// The driver's name; false when there is no such driver or it cannot
// capture video.
bool CaptureDriverName(int index, std::string* name);
