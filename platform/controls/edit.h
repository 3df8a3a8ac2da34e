// The window procedure of the class "Edit": edit lines and edit texts over
// an EditBuffer; the user's editing is edit_input.h's.
#pragma once

#include <cstdint>

#include "platform/controls/edit_input.h"
#include "platform/messages/messages.h"

intptr_t EditProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
