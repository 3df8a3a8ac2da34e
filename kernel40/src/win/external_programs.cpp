/*
 * Holds the list of programs that scripts can start by section and name, and the natives that work
 * on it. ExternalProgramAdd fills the list, and Find is the lookup behind starting, adding and
 * removing. A script names a program and gives its parameters, while the command itself comes from
 * the listed entry. The natives ask CacheIsActive before they use the list or ext.ini.
 */
#include "win/external_programs.h"

#include <cstring>
#include <list>

#include "kernel/natives.h"
#include "win/launch.h"
#include "win/partition.h"
#include "win/registration.h"

namespace {

// A list keeps the entries where they are, so a found entry stays valid
// until it is removed.
std::list<ExternalProgramEntry> programs;

// Strictly less leaves room for the terminating zero: a field of 128 takes at most 127 characters.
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
  // The lengths must be checked before the strcpy calls below, which have no limit of their own.
  // All three texts must be non-null, as strlen reads them.
  if (!Fits(section, kExternalSectionSize) || !Fits(name, kExternalNameSize) || !Fits(command, kExternalCommandSize))
    return -1;
  // A listed pair keeps its old command; to change it, the entry has to be removed first.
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

std::vector<std::string> ExternalProgramNames(const char* section) {
  std::vector<std::string> names;
  for (const ExternalProgramEntry& e : programs)
    if (std::strcmp(e.section, section) == 0) names.push_back(e.name);
  return names;
}

namespace {

int Native__startExe(Machine* m) {
  OptionalText section(m, StackPeek(m, 2)), name(m, StackPeek(m, 1)), parameters(m, StackPeek(m, 0));
  if (!CacheIsActive() && name.given)
    if (const ExternalProgramEntry* e = FindExternalProgram(section.get(), name.get()))
      LaunchExe(e->command, parameters.get());
  // The answer is the section argument whether or not a program was started, so it does not tell
  // success.
  return NativeReturn(m, 3, StackPeek(m, 2));
}

int Native__refreshExe(Machine* m) {
  if (!CacheIsActive()) {
    // Emptying comes first because ExternalProgramAdd leaves listed pairs alone: old commands and
    // deleted programs would otherwise stay.
    ExternalProgramsFree();
    ReadExtIni();
  }
  return StackPush(m, IntValue(0)) != 0 ? ErrMemory : 0;
}

int Native__getExe(Machine* m) {
  OptionalText section(m, StackPeek(m, 0));
  // A section too long for its field cannot match an entry, so it gets nil at once.
  if (CacheIsActive() || section.text.size() >= kExternalSectionSize) return NativeReturn(m, 1, kNil);
  std::vector<std::string> names = ExternalProgramNames(section.text.c_str());
  for (const std::string& n : names)
    if (StackPushBuffer(m, n.data(), static_cast<int32_t>(n.size())) != 0) return ErrMemory;
  if (ListFromStack(m, static_cast<int32_t>(names.size())) != 0) return ErrMemory;
  // The finished list lies above the argument, and the top value becomes the result in its place.
  return NativeReturnTop(m, 1);
}

// _addExe and _delExe: 0 when ext.ini and the list changed, nil when refused.
template <int (*Edit)(const char*, const char*)>
int NativeEditExtIni(Machine* m) {
  OptionalText section(m, StackPeek(m, 1)), what(m, StackPeek(m, 0));
  // The chain stops at the first refusal, so Edit runs only with an inactive cache and both texts
  // given.
  bool done = !CacheIsActive() && section.given && what.given && Edit(section.get(), what.get()) == 0;
  return NativeReturn(m, 2, done ? IntValue(0) : kNil);
}

constexpr NativeRecord kExternalProgramNatives[] = {
    {"_startExe", 3, Native__startExe, "fun[S S S] S"},
    {"_refreshExe", 0, Native__refreshExe, "fun[] I"},
    {"_getExe", 1, Native__getExe, "fun[S] [S r1]"},
    {"_addExe", 2, NativeEditExtIni<ExtIniAddProgram>, "fun[S P] I"},
    {"_delExe", 2, NativeEditExtIni<ExtIniDeleteProgram>, "fun[S S] I"},
};

}  // namespace

std::span<const NativeRecord> ExternalProgramNatives() { return kExternalProgramNatives; }
