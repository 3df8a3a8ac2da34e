// The window procedure of the class "Edit": edit lines and edit texts over
// an EditBuffer, their keys, mouse, caret, clipboard and notifications.
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

intptr_t EditProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The caret's blinking: its window timer's id and half period.
constexpr uintptr_t kEditCaretTimer = 0xCA7;
constexpr uint32_t kEditCaretBlinkMs = 530;
