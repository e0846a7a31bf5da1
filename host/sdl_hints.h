// SDL's hints, set so that memory running out cannot break SDL's list of them.
// SDL 2.26's SDL_SetHintWithPriority links a new hint into its list even when
// the copy of the hint's name failed, and the next look-up of any hint (SDL
// reads them all through its start) dereferences the missing name. Its
// SDL_AddHintCallback drops such an entry instead: a hint's entry is made
// there first, so that a set only ever replaces the value of an entry that is
// whole. Nothing here clears SDL's list, which would drop the watchers SDL's
// subsystems keep on hints along with the hints. SDL_AddHintCallback says a
// failed allocation as an error, and SDL 2.26's first error on a thread
// recurses without end when its allocator fails: the thread's storage for
// errors is made first, from a block allocated beforehand.
#pragma once

namespace host::sdl {

// SDL_SetHintWithPriority at SDL_HINT_OVERRIDE when `override`, else at
// SDL_HINT_NORMAL; a set SDL refuses for its priority (an environment
// variable, a set of higher priority) is no failure. False when memory ran
// out and the hint could not be set (a failure met once is tried again): the
// hint then reads as before, or, where SDL dropped its old value before its
// copy of the new one failed, as SDL_ResetHint leaves it (its watchers were
// then told of the new value: SDL tells them before it copies it). Every other
// hint keeps its value and every watcher stays. A null value resets the hint.
bool setHint(const char* name, const char* value, bool override = false);

// SDL_ResetHint.
void resetHint(const char* name);

}  // namespace host::sdl
