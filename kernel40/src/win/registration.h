// Install-time associations in the registry store: file suffixes and URL
// protocols opened by the launcher, and the external programs of ext.ini.
#pragma once

#include <string>

// suffix -> type; type = "Script VESK", its icon and its open command
// ("launcher" "%1"). 0, or -1 when the store cannot be written.
int RegisterSuffix(const char* suffix, const char* type_name);
// name = "URL : Protocol VESK" with EditFlags and "URL Protocol", its icon
// and its open command ("launcher" %1). 0, or -1 as above.
int RegisterProtocol(const char* name);

// The text after the last '.' of the file's name, and the text between the
// last separator and that dot (both empty when the name has no dot).
void SplitFileName(const std::string& path, std::string* name, std::string* extension);

// Fills the external-program list from ext.ini in the current directory:
// section lines, "prog folder" (programs of that sub-folder of the user's
// program menu), "exe name command" and "delexe name". 0.
int ReadExtIni();
