// Inside the GPU layer only: the process's one OpenGL 3.3 core context.
// With a display, SDL makes it (on a hidden helper window) so it can draw into
// the game window; without one (SDL's offscreen or dummy driver, no video), or
// when SDL cannot, EGL makes it without any surface, on Mesa's surfaceless
// platform, else on the first EGL device, else on a 1x1 pbuffer of the default
// display.
#pragma once
#include <string>
#include <vector>

#include "host/gpu/gl/gl.h"

struct SDL_Window;

namespace host::gpu::gl {

// Creates the context on first use and makes it current. False, with the
// reason, when no 3.3 core context can be had; the answer is kept.
bool ensureContext(std::string* error);
// Milliseconds the creation took (0 before it ran).
double contextStartupMs();
// Which path made the context: "sdl", "egl-surfaceless", "egl-device", "egl-pbuffer".
const char* contextKind();
bool hasExtension(const char* name);

// GL_RENDERER of the context ("" before it exists).
std::string rendererName();
// True when the renderer is a software rasteriser (Mesa's llvmpipe, softpipe,
// swrast and the like).
bool softwareRenderer();
// Makes the context current on `window`, a window made for GL, so that the
// default framebuffer is the window's own; it stays there until the window
// goes (ui::destroyWindow moves it back to the helper). False, with the
// reason, when it cannot be: a context made by EGL, a window without GL.
bool drawIntoWindow(SDL_Window* window, std::string* error);
// Moves the context off any window it draws into, back to the helper: the
// driver then neither sizes nor keeps buffers by that window's size.
void leaveWindows();

}  // namespace host::gpu::gl
