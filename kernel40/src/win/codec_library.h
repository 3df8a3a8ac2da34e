// Codec libraries: configured libraries whose "codec" export decodes
// package files before their form is recognised.
#pragma once

// Loads the library and adds its "codec" to the package codecs; a library
// that cannot be loaded or has no such export is ignored. It stays loaded
// while its codec is in use. 0.
int LoadCodecLibrary(const char* file);
