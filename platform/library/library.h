// Libraries loaded at run time and their exports, looked up by name.
#pragma once

// The library, or nullptr when it cannot be loaded.
void* LibraryOpen(const char* file);
// The export of that name, or nullptr.
void* LibraryFind(void* library, const char* name);
void LibraryClose(void* library);
// Why the last LibraryOpen of this thread failed, for the log.
const char* LibraryError();
