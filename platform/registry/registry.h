// A registry store of our own: keys holding a default value and named
// values, kept in one file in the user's configuration folder.
#pragma once

#include <optional>
#include <string>

enum class RegistryRoot { ClassesRoot, CurrentUser };

// Key paths use '\' between their parts; keys and value names compare
// without regard to case. A null or empty name is the key's default value.
// Writes create the key and its parents; false when the store cannot be
// written.
bool RegistryCreateKey(RegistryRoot root, const std::string& key);
bool RegistrySetString(RegistryRoot root, const std::string& key, const char* name, const std::string& text);
bool RegistrySetBinary(RegistryRoot root, const std::string& key, const char* name, const std::string& bytes);

// The value's bytes (a text without its NUL); nothing when the key or the
// value does not exist.
std::optional<std::string> RegistryGet(RegistryRoot root, const std::string& key, const char* name);
bool RegistryKeyExists(RegistryRoot root, const std::string& key);

// The store's file: $XDG_CONFIG_HOME/vesk/registry, or ~/.config/vesk/registry.
std::string RegistryFile();
