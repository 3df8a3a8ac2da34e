// Comm message texts: the builder behind the Comm constructors.
#pragma once

struct Machine;

// [argument tuple, descriptor] (with_channel_name: [name, argument tuple,
// descriptor]) on the top become the Comm; 0, or a code with nil left in
// the result slot.
int CommBuild(Machine* m, bool with_channel_name);
