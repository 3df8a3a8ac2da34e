#include "win/external_programs.h"

#include <cstring>
#include <list>

namespace {

// A list keeps the entries where they are, so a found entry stays valid
// until it is removed.
std::list<ExternalProgramEntry> programs;

bool Fits(const char* text, size_t size) { return std::strlen(text) < size; }

std::list<ExternalProgramEntry>::iterator Find(const char* section, const char* name) {
  auto it = programs.begin();
  for (; it != programs.end(); ++it)
    if ((section == nullptr || std::strcmp(it->section, section) == 0) && std::strcmp(it->name, name) == 0) break;
  return it;
}

}  // namespace

const ExternalProgramEntry* FindExternalProgram(const char* section, const char* name) {
  if (name == nullptr) return nullptr;
  auto it = Find(section, name);
  return it == programs.end() ? nullptr : &*it;
}

int ExternalProgramAdd(bool at_end, const char* section, const char* name, const char* command) {
  if (!Fits(section, kExternalSectionSize) || !Fits(name, kExternalNameSize) ||
      !Fits(command, kExternalCommandSize))
    return -1;
  if (Find(section, name) != programs.end()) return 0;
  ExternalProgramEntry e{};
  std::strcpy(e.section, section);
  std::strcpy(e.name, name);
  std::strcpy(e.command, command);
  if (at_end)
    programs.push_back(e);
  else
    programs.push_front(e);
  return 0;
}

int ExternalProgramRemove(const char* section, const char* name) {
  if (!Fits(section, kExternalSectionSize) || !Fits(name, kExternalNameSize)) return -1;
  if (auto it = Find(section, name); it != programs.end()) programs.erase(it);
  return 0;
}

void ExternalProgramsFree() { programs.clear(); }
