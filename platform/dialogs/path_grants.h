// Paths the user chose in a file dialog: those exact paths may be opened
// although no partition holds them (a save answer also for writing).
#pragma once

#include <string>

void DialogGrantPath(const std::string& path, bool writable);
// Whether that exact path was granted (for writing when asked).
bool DialogPathGranted(const char* path, bool writable);
// Forgets every grant (tests).
void DialogGrantsClear();
