// What the machine offers: the OpenGL driver's texts and the processor's SSE.
#pragma once

// The driver's own texts for the current context; null without one.
const char* QueryGlVendor();
const char* QueryGlRenderer();
const char* QueryGlVersion();
const char* QueryGlExtensions();
// CPUID's feature bit and a trial instruction (which cannot fault on x86-64).
bool DetectSse1();
bool DetectSse2();
