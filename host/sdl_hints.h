// SDL's hints, set so that memory running out cannot break SDL's list of them.
// SDL 2.26 links a new hint into its list before it copies the hint's name;
// when that copy fails the hint stays with no name, and the next look-up of
// any hint (SDL reads them all through its start) dereferences it. A set that
// met a failed allocation clears SDL's hints and sets again the ones set
// through here, from the copies kept here.
#pragma once

namespace host::sdl {

// SDL_SetHintWithPriority at SDL_HINT_OVERRIDE when `override`, else at
// SDL_HINT_NORMAL. False when memory ran out and the hint could not be set
// (SDL's list is then whole, with the hints set here before this one); a value
// too long to keep a copy of is refused the same way. A null value resets it.
bool setHint(const char* name, const char* value, bool override = false);

// SDL_ResetHint, the hint's copy forgotten.
void resetHint(const char* name);

}  // namespace host::sdl
