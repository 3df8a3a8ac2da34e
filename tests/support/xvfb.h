// One Xvfb for the test process, on a display number it picks itself (two
// tests starting at once cannot take the same one), stopped at exit.
#pragma once

// The display's number, or -1 when no server starts; the same for every
// call (SDL opens the first DISPLAY it is given).
int TheXvfb();
