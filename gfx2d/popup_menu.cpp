#include "popup_menu.h"

namespace {
uint32_t popup_menu_message = 0;
}

uint32_t PopupMenuMessage() { return popup_menu_message; }
void SetPopupMenuMessage(uint32_t message) { popup_menu_message = message; }

int HandlePopupMenuMessage(Machine*, uint32_t, uint32_t, uint32_t, int32_t, int32_t*) { return 1; }
