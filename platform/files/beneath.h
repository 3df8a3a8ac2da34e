// Files below a directory, opened, created and removed without any step of
// the resolution (a link's target included) leaving it. Relative names use
// '/'; an empty one is the directory itself. Failures answer -1 with errno
// set; EXDEV (or ELOOP without openat2) for a name that leads out.
#pragma once

#include <sys/types.h>

// A descriptor (close-on-exec) for the name opened with the open(2) flags.
int OpenBeneath(const char* directory, const char* relative, int flags, mode_t mode = 0);
// Creates every directory of the name that ends before one of its '/'.
int MakeDirectoriesBeneath(const char* directory, const char* relative);
// Removes the file (a link itself, never its target).
int UnlinkBeneath(const char* directory, const char* relative);
// Moves a name to another below the same directory (a link is moved
// itself); the new name's directories must exist.
int RenameBeneath(const char* directory, const char* from, const char* to);
