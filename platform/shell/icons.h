// Program icons as the desktop has them: ExtractIcon reads a program's icon
// from its desktop entry (the entry of the applications folders whose Exec
// runs the program, or that is named after it) and the icon theme; the
// shell's file-type icon stands in when the program has none. Icons are PNG
// files (with alpha) found under the XDG data folders.
#pragma once

#include <string>

// The PNG file of icon number n of the program (its path, or its first word
// of a command): only n = 0 exists, an entry has one icon. Empty for none.
std::string ProgramIconFile(const std::string& program, int n);
// The PNG file of the icon of the file's type (SHGetFileInfo): executable
// files' and others'; empty when the theme has none.
std::string FileTypeIconFile(const std::string& path);
