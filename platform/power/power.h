// Power events: logind's PrepareForSleep on the system bus become
// WM_POWERBROADCAST for every top-level window (4 before a suspend, 7 after
// the resume). Loop's thread.
#pragma once

#include <cstdint>

constexpr uint32_t kPowerSuspend = 4;  // PBT_APMSUSPEND
constexpr uint32_t kPowerResume = 7;   // PBT_APMRESUMESUSPEND

// Listens on the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard
// one) for PrepareForSleep from the owner of org.freedesktop.login1; false
// when there is no bus. Offers nothing on the bus.
bool PowerWatchStart();
void PowerWatchStop();
