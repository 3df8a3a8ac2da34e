// Programs and documents started beside the process with no command shell
// between: each argument reaches the program exactly as given.
#pragma once

#include <string>
#include <vector>

// Starts the program (looked for along PATH when its name holds no '/') with
// these arguments, in the directory (the current one when empty). The child
// keeps only the standard descriptors and is reaped when it ends. False when
// it cannot be started.
bool ShellStart(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory);

// The same for a program that outlives this process: in a session of its
// own (no signal of the caller's terminal reaches it) with its standard
// descriptors on /dev/null. Its process id, or -1.
int ShellStartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

// Opens an address or a file with the desktop's opener.
bool ShellOpen(const std::string& address, const std::string& directory);

// A program whose standard output the caller reads (standard input and
// error on /dev/null, no other descriptor kept): its process id with the
// reading end of the pipe in *output, or -1.
int ShellStartReading(const std::string& program, const std::vector<std::string>& arguments, int* output);
// Reads that output to its end (keeping at most `limit` bytes in *text, the
// read buffer wiped), closes it and waits for the program: its exit status,
// or 256 when it did not exit by itself.
int ShellFinishReading(int pid, int output, size_t limit, std::string* text);
