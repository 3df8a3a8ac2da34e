#include "win/registration.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "kernel/toplevel/baselib_text.h"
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

// Lines of ext.ini are read back into a buffer of this size.
constexpr size_t kExtIniLineSize = 1024;
constexpr size_t kSectionLineSize = 130;

std::string ExtIniPath() { return Settings().current_directory + "/ext.ini"; }

// The lines of ext.ini as the reader takes them; false when the file is
// missing or a line is too long to read, where the reading stops.
bool ReadExtIniLines(std::vector<std::string>* lines) {
  std::ifstream in(ExtIniPath(), std::ios::binary);
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  char line[kExtIniLineSize];
  const char* cursor = text.c_str();
  for (const char* next; (next = ConfigReadLine(cursor, line, sizeof line)) != nullptr; cursor = next)
    lines->push_back(line);
  while (*cursor != 0 && static_cast<unsigned char>(*cursor) < 32) cursor++;
  return *cursor == 0;
}

bool IsSectionLine(const std::string& line, std::string* section) {
  if (line[0] != '[') return false;
  if (line.size() < kSectionLineSize && line.back() == ']') *section = line.substr(1, line.size() - 2);
  return true;
}

// The words of a line, escapes decoded.
std::vector<std::string> LineWords(const std::string& line) {
  std::string copy = line;
  char* words[3];
  int count = ConfigSplitWords(copy.data(), words, 3);
  return std::vector<std::string>(words, words + count);
}

std::string EscapedWord(const std::string& text) {
  std::string out;
  StringEscape(&out, text.data(), text.size());
  return out;
}

bool HasControlByte(const std::string& text) {
  for (unsigned char c : text)
    if (c < 32) return true;
  return false;
}

// Rewrites ext.ini without the section's lines "keyword name ..."; when it
// had none, the extra line ends the section's last block instead (a new
// block at the end when the section has none). The file is replaced whole,
// so that a refusal leaves it as it was. False when it is missing, holds a
// line too long to read, the extra line would be, or it cannot be written.
bool RewriteExtIni(const std::string& section, const char* keyword, const std::string& name, const std::string& extra) {
  std::vector<std::string> lines;
  if (extra.size() >= kExtIniLineSize || !ReadExtIniLines(&lines)) return false;
  std::vector<std::string> out;
  std::string current;
  bool dropped = false;
  size_t block_end = std::string::npos;
  for (const std::string& line : lines) {
    if (!IsSectionLine(line, &current) && current == section) {
      std::vector<std::string> words = LineWords(line);
      if (words.size() >= 2 && words[0] == keyword && words[1] == name) {
        dropped = true;
        continue;
      }
    }
    out.push_back(line);
    if (current == section) block_end = out.size();
  }
  if (!dropped) {
    if (block_end == std::string::npos) {
      out.push_back("[" + section + "]");
      block_end = out.size();
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(block_end), extra);
  }
  std::string fresh = ExtIniPath() + ".new";
  {
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    for (const std::string& line : out) file << line << '\n';
    if (!file.flush()) return false;
  }
  return std::rename(fresh.c_str(), ExtIniPath().c_str()) == 0;
}

bool SectionFits(const char* section) {
  return std::strlen(section) < kExternalSectionSize && !HasControlByte(section);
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
  std::vector<std::string> lines;
  ReadExtIniLines(&lines);
  std::string section;
  for (const std::string& line : lines) {
    if (IsSectionLine(line, &section)) continue;
    std::vector<std::string> words = LineWords(line);
    size_t count = words.size();
    if (count >= 2 && words[0] == "prog") {
      // A folder name that climbs out of the menu is not a sub-folder of it.
      std::filesystem::path folder = words[1];
      if (folder.is_relative() && words[1].find("..") == std::string::npos) AddProgramFolder(section, menu / folder);
    } else if (count >= 3 && words[0] == "exe") {
      ExternalProgramAdd(true, section.c_str(), words[1].c_str(), words[2].c_str());
    } else if (count >= 2 && words[0] == "delexe") {
      ExternalProgramRemove(section.c_str(), words[1].c_str());
    }
  }
  return 0;
}

int ExtIniAddProgram(const char* section, const char* path) {
  std::string name, extension;
  SplitFileName(path, &name, &extension);
  // A nameless program could not be written as a line that reads back.
  if (name.empty() || !IsProgramExtension(extension) || !SectionFits(section) || name.size() >= kExternalNameSize ||
      std::strlen(path) >= kExternalCommandSize || FindExternalProgram(section, name.c_str()) != nullptr)
    return 1;
  if (!RewriteExtIni(section, "delexe", name, "exe " + EscapedWord(name) + " " + EscapedWord(path))) return 1;
  ExternalProgramAdd(true, section, name.c_str(), path);
  return 0;
}

int ExtIniDeleteProgram(const char* section, const char* name) {
  if (!SectionFits(section) || FindExternalProgram(section, name) == nullptr) return 1;
  if (!RewriteExtIni(section, "exe", name, "delexe " + EscapedWord(name))) return 1;
  ExternalProgramRemove(section, name);
  return 0;
}
