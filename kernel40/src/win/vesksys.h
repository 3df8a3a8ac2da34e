// The system package "vesksys.pkg": the scripts' window on the host. Its
// table holds 129 entries in a fixed order; most natives live in the rooms
// of their families (channels, packs, printing, Base64), the natives of
// rights, memory, new machines, the console, browsers, version and the small
// helpers live here.
#pragma once

#include <cstdint>

struct Machine;

constexpr int32_t kVersion = 1034;
constexpr char kVersionName[] = "4.0ap10";
constexpr int32_t kSystemPackageEntries = 129;

// Registers "vesksys.pkg" in front of the environment on the stack top.
int RegisterSystemPackage(Machine* m);

int Native__getrights(Machine* m);
int Native__setrights(Machine* m);
int Native__sizememory(Machine* m);
int Native__freememory(Machine* m);
int Native__tickcount(Machine* m);
int Native__newmachine(Machine* m);
int Native__newmachineS(Machine* m);
int Native__showconsole(Machine* m);
int Native__hideconsole(Machine* m);
int Native__openbrowserhttp(Machine* m);
int Native__openbrowserhttpP(Machine* m);
int Native__openbrowserhttpM(Machine* m);
int Native__version(Machine* m);
int Native__versionname(Machine* m);
int Native__isFirstVesk(Machine* m);
int Native__platform(Machine* m);
int Native__screendepth(Machine* m);
int Native__starterScript(Machine* m);
int Native__test_exist(Machine* m);
int Native__setLogMask(Machine* m);
int Native__WtoP(Machine* m);
int Native__setuser(Machine* m);
int Native_switch(Machine* m);
int Native_switchstr(Machine* m);
int Native_switchstri(Machine* m);
