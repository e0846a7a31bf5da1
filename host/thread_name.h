// Names for the game's own threads, as the system shows them (ps -L, top -H,
// /proc/<pid>/task/<tid>/comm, a debugger) and as tools that watch one thread
// find it.
#pragma once

namespace host::threads {

// The calling thread's name: at most 15 bytes are kept. Allocates nothing;
// a name the system refuses is left unset, as nothing depends on it.
void nameThisThread(const char* name) noexcept;

}  // namespace host::threads
