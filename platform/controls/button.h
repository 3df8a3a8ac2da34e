// The window procedure of the class "button" and the words it keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/messages/messages.h"

// Extra words of every control class: the identifier first.
constexpr int kControlWordId = 0;
constexpr int kButtonWordState = 4;  // check and state bits
constexpr int kButtonWordFont = 8;
constexpr int kButtonWordImage = 12;  // the DIB section BM_SETIMAGE gave
constexpr int kControlExtraBytes = 16;

intptr_t ButtonProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

bool IsButtonWindow(WndHandle window);
// Children oldest first: the order of radio groups and tab stops.
std::vector<WndHandle> ChildrenInCreationOrder(WndHandle parent);
