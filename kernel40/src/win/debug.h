// The Debug package: debugging hooks that answer nil, and the setters of a
// channel's name and of the machine's name.
#pragma once

struct Machine;

// Registers "Debug" in front of the environment on the stack top.
int RegisterDebugPackage(Machine* m);

int Native__break(Machine* m);
int Native__debug(Machine* m);
int Native__trace(Machine* m);
int Native__setchannelname(Machine* m);
int Native__setmachinename(Machine* m);
