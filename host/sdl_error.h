// SDL's last error, never null. SDL 2.26 marks an error as set before it
// makes room for its text, and answers a null text when memory ran out for
// that room: that is memory running out, and is said so.
#pragma once
#include <SDL.h>

namespace host::sdl {

inline const char* errorText() {
  const char* text = SDL_GetError();
  return text ? text : "Out of memory";
}

}  // namespace host::sdl
