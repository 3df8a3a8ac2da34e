// The external programs that scripts may start, filled from ext.ini.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "kernel/env.h"

constexpr size_t kExternalSectionSize = 128;
constexpr size_t kExternalNameSize = 128;
constexpr size_t kExternalCommandSize = 1024;

struct ExternalProgramEntry {
  char section[kExternalSectionSize];
  char name[kExternalNameSize];
  char command[kExternalCommandSize];
};

// The first entry of that section (any section for nullptr) and name, both
// compared exactly; nullptr when there is none. Also the service
// "scexesearch".
const ExternalProgramEntry* FindExternalProgram(const char* section, const char* name);
// -1 when a text does not fit its field; 0 without change when the section
// and name are already listed; else a new entry at the end or the front. 0.
int ExternalProgramAdd(bool at_end, const char* section, const char* name, const char* command);
// -1 when a text does not fit its field; removes the entry if listed; 0.
int ExternalProgramRemove(const char* section, const char* name);
void ExternalProgramsFree();
// The names of the section's programs, in list order.
std::vector<std::string> ExternalProgramNames(const char* section);

// _startExe, _refreshExe, _getExe, _addExe, _delExe: nothing is started,
// read or changed while the cache is active (downloaded code runs then).
std::span<const NativeRecord> ExternalProgramNatives();
