// Machine start: the heap, roots and system packages of the one machine of
// the process, the boot text run in its first channel, the dead-machine test
// and the texts an embedding host delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/machine.h"

struct HostSettings;

constexpr int32_t kMachineStartWords = 0x40000;
// Both texts are NUL-terminated in buffers of this size.
constexpr size_t kBootTextSize = 15360;
constexpr size_t kStarterScriptSize = 15360;

// Places named to the dead-machine test.
constexpr int kDeadAfterHook = 0;
constexpr int kDeadAfterSocketEvent = 17;
constexpr int kDeadAfterStart = 34;

// The machine of the process.
Machine* ProcessMachine();

// 0 before the start, 1 while the machine runs, -1 after it ended.
int32_t& MachineState();

// True when the process runs the supervisor (started without a script).
bool SupervisorMode();
// Sets it for a machine started by hand (tests).
void SupervisorModeSet(bool on);

// Heap, tables, roots and system packages; 0 or an error code.
int MachineInit(Machine* m, int32_t words);

// The boot text and the starter script for the settings' command line;
// the supervisor's settings get their script path and argument. 0, or -1
// when the script file cannot be read, does not fit its buffer, the text
// argument does not decode or a text would pass its buffer. Script paths
// and addresses enter the texts only as quoted literals.
int BuildBootTexts(Machine* m, HostSettings* s, std::string* boot, std::string* starter);

// Initialises the process's machine and runs the boot text in the boot
// channel; 0, or -1 when the machine cannot be initialised or the texts
// cannot be built.
int MachineStart();

// The machine's error when set; else 1 when no channel and no server is
// open; else 0.
int32_t MachineIsDead(const Machine* m);

// A slave's script has nothing left to do: no server, and no channel but
// the boot channel (holding no object such as a timer or a window) and the
// life channel.
bool ScriptWorkDone(Machine* m);

// Ends a dead machine (a slave also when its script's work is done); where
// is only logged. Always 0.
int MachineCheckDead(int where);

// Opens a channel on the address (nullptr: unplugged) in the system
// environment running the script; the stack height is kept. 0 or the
// failure's code.
int OpenScriptChannel(Machine* m, const char* address, const char* script);

// Runs a text of the embedding host in the host channel; 0.
int HostMessageDeliver(Machine* m, const char* text);
