// The window procedures of the classes "listbox" and "combobox".
#pragma once

#include <cstdint>

#include "platform/messages/messages.h"

// Extra words of both classes, after the identifier.
constexpr int kListWordFont = 4;
constexpr int kListExtraBytes = 8;

intptr_t ListBoxProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t ComboBoxProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The drop-down list of a combo box: a top-level popup window.
intptr_t ComboListProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
constexpr char kComboListClass[] = "ComboLBox";
