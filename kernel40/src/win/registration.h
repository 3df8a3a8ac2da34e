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

// Adds the program at path (an "exe" or "lnk" file, named by its file name)
// to the section: ext.ini loses the section's "delexe" line for it or, when
// it has none, gains an "exe" line at the section's end; then the list gains
// the program. 0, or 1 when refused (not a program, already listed, a text
// too long, ext.ini missing or not rewritable), ext.ini left as it was.
int ExtIniAddProgram(const char* section, const char* path);
// Removes a listed program of the section: ext.ini loses the section's "exe"
// lines for it or, when it has none, gains a "delexe" line at the section's
// end; then the list loses the program. 0, or 1 when refused as above.
int ExtIniDeleteProgram(const char* section, const char* name);
