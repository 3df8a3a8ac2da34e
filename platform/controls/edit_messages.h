// The messages an edit answers from its buffer alone: its text, the
// selection's ends, its lines and the user's limit. Shared by the classes
// that keep an EditBuffer.
#pragma once

#include <cstdint>

#include "platform/controls/edit_buffer.h"

// The answer; *handled false for any other message.
intptr_t EditBufferMessage(const EditBuffer& b, uint32_t message, uintptr_t wparam, intptr_t lparam, bool* handled);
