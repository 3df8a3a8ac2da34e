#include "win/registration.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "kernel/baselib_text.h"
#include "platform/registry/registry.h"
#include "win/external_programs.h"
#include "win/settings.h"

namespace {

constexpr RegistryRoot kClasses = RegistryRoot::ClassesRoot;

// Icon and open command of the launcher under key; the command's argument
// is quoted for a file and left bare for an address.
bool WriteOpenCommand(const std::string& key, bool quote_argument) {
  const std::string& launcher = Settings().launcher_path;
  std::string command = "\"" + launcher + "\" " + (quote_argument ? "\"%1\"" : "%1");
  return RegistrySetString(kClasses, key + "\\DefaultIcon", nullptr, launcher + ",0") &&
         RegistryCreateKey(kClasses, key + "\\shell") &&
         RegistrySetString(kClasses, key + "\\shell\\open", nullptr, "") &&
         RegistrySetString(kClasses, key + "\\shell\\open\\command", nullptr, command);
}

// The user's program menu: the desktop's applications folder.
std::filesystem::path ProgramMenuFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "applications";
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  return std::filesystem::path(home) / ".local/share/applications";
}

bool IsProgramExtension(const std::string& extension) {
  return strcasecmp(extension.c_str(), "lnk") == 0 || strcasecmp(extension.c_str(), "exe") == 0;
}

void AddProgramFolder(const std::string& section, const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    if (!item.is_regular_file(ec)) continue;
    std::string file = item.path().filename().string();
    std::string name, extension;
    SplitFileName(file, &name, &extension);
    // The display name: the file name without its extension.
    if (file.size() > 4 && IsProgramExtension(extension))
      ExternalProgramAdd(true, section.c_str(), name.c_str(), item.path().string().c_str());
  }
}

}  // namespace

int RegisterSuffix(const char* suffix, const char* type_name) {
  bool ok = RegistrySetString(kClasses, suffix, nullptr, type_name) &&
            RegistrySetString(kClasses, type_name, nullptr, "Script VESK") && WriteOpenCommand(type_name, true);
  return ok ? 0 : -1;
}

int RegisterProtocol(const char* name) {
  bool ok = RegistrySetString(kClasses, name, nullptr, "URL : Protocol VESK") &&
            RegistrySetBinary(kClasses, name, "EditFlags", std::string("\x02\x00\x00\x00", 4)) &&
            RegistrySetString(kClasses, name, "URL Protocol", "") && WriteOpenCommand(name, false);
  return ok ? 0 : -1;
}

void SplitFileName(const std::string& path, std::string* name, std::string* extension) {
  // A dot in a folder's name is no extension of the file.
  size_t separator = path.find_last_of("\\/");
  size_t start = separator == std::string::npos ? 0 : separator + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) {
    name->clear();
    extension->clear();
    return;
  }
  *extension = path.substr(dot + 1);
  *name = path.substr(start, dot - start);
}

int ReadExtIni() {
  std::filesystem::path menu = ProgramMenuFolder();
  if (menu.empty()) return 0;
  std::ifstream in(Settings().current_directory + "/ext.ini", std::ios::binary);
  if (!in) return 0;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  std::string section;
  char line[1024];
  for (const char* cursor = text.c_str(); (cursor = ConfigReadLine(cursor, line, sizeof line)) != nullptr;) {
    size_t length = std::strlen(line);
    if (line[0] == '[') {
      if (length < 130 && line[length - 1] == ']') section.assign(line + 1, length - 2);
      continue;
    }
    char* words[4];
    int count = ConfigSplitWords(line, words, 4);
    if (count >= 2 && std::strcmp(words[0], "prog") == 0) {
      // A folder name that climbs out of the menu is not a sub-folder of it.
      std::filesystem::path folder = words[1];
      if (folder.is_relative() && std::string(words[1]).find("..") == std::string::npos)
        AddProgramFolder(section, menu / folder);
    } else if (count >= 3 && std::strcmp(words[0], "exe") == 0) {
      ExternalProgramAdd(true, section.c_str(), words[1], words[2]);
    } else if (count >= 2 && std::strcmp(words[0], "delexe") == 0) {
      ExternalProgramRemove(section.c_str(), words[1]);
    }
  }
  return 0;
}
