// The Display package (the screen modes a script may switch to) and the
// Device3D package (the 3D devices that plug-ins announce while they load).
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/machine.h"
#include "platform/display/display.h"

constexpr int32_t kDevice3DMax = 16;

// Answered for the service "MX3registerDevice": keeps copies of both texts.
// 0, or -1 for a null text or a full table (each with its log line).
int RegisterDevice3D(const char* name, const char* id);
// Forgets every device; the plug-ins that announced them are gone.
void Device3DClear();

// Pushes the list of [width, height, bits] of the modes whose frequency is
// the current one, the last of them first; nil when none.
int PushDisplayModeList(Machine* m, const std::vector<DisplayMode>& modes, const DisplayMode& current);

int Native__ENUMdisplaySettings(Machine* m);
int Native_MX3getDeviceList(Machine* m);

// Each registers its package in front of the environment on the top.
int RegisterDisplayPackage(Machine* m);
int RegisterDevice3DPackage(Machine* m);
