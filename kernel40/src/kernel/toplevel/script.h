// The command runner: every text from outside the machine (boot texts,
// channel start scripts, messages, host texts) runs through it.
#pragma once

struct Machine;

// Runs each line "name literal ..." of text as a call of that function of
// the current channel's environment; a line that cannot be resolved is
// skipped with its messages. 0, or the first error code of a call, which
// stops the rest of the text.
int ScriptRun(Machine* m, const char* text);
