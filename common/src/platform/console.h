#pragma once

namespace platform {

// The console a command-line client shares with the shell it was started from. A client
// prints its reply there, and on systems whose shells wait for a key after a program has
// written to their console the client hands them that key.
namespace Console {

// Whether the process writes to a terminal of the shell that started it, that is whether
// standard output is a terminal.
bool attachedToParent();

// Gives the shell the Enter key it may wait for after the client's output. A terminal on
// this system needs none, so this does nothing here.
void pushEnter();

} // namespace Console
} // namespace platform
