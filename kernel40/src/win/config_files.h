// The configuration files of the start directory as scripts see them:
// kryress.ini and kry.ini read and rewritten (_loadressini, _saveressini,
// _loadkryini, _savekryini), and _copyFile into the start directory.
// kry.ini is given out with its SOCKS password hidden.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "kernel/env.h"

// What a script sees in place of the Socks5Pword value.
inline constexpr char kHiddenPassword[] = "(hidden)";

// The text with every Socks5Pword value hidden.
std::string HidePassword(const std::string& text);
// The text with every hidden value given back the stored text's password.
std::string RestorePassword(const std::string& text, const std::string& stored);

// The whole file of the start directory, or nothing when it cannot be read.
std::optional<std::string> ReadStartFile(const char* name);
// Replaces the file of the start directory: written beside it, then renamed
// over it, keeping its permission bits. False (the old file kept) on failure.
bool ReplaceStartFile(const char* name, const std::string& bytes);

// A target name of _copyFile: relative, plain (no "..", no leading '.', '/'
// or '~', no '\' or ':') and not kry.ini.
bool CopyTargetAllowed(const std::string& target);

std::span<const NativeRecord> ConfigFileNatives();
