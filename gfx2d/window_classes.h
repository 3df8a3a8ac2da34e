// The two window classes of every 2D window, served by the kernel's window
// procedure.
#pragma once

constexpr char kGenericClass2D[] = "GenericClass2D";
constexpr char kNoBackgroundClass2D[] = "NoBackgroundClass2D";  // WN_NOBACKGROUND windows

// Registers "GenericClass2D" and, when that worked, "NoBackgroundClass2D"; 0.
int SetUpWindowClasses2D();
// Unregisters both; 0.
int TearDownWindowClasses2D();
