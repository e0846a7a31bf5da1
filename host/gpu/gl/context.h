// Inside the GPU layer only: the process's one OpenGL 3.3 core context.
// With a display, SDL makes it (on a hidden helper window) so it can draw into
// the game window; without one (SDL's offscreen or dummy driver, no video), or
// when SDL cannot, EGL makes it without any surface, on Mesa's surfaceless
// platform, else on the first EGL device, else on a 1x1 pbuffer of the default
// display.
#pragma once
#include <string>
#include <vector>

#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"

namespace host::ui {
class Window;
}

namespace host::gpu::gl {

// Creates the context on first use and makes it current. False, with the
// reason, when no 3.3 core context can be had; the answer is kept.
bool ensureContext(std::string* error);
// Milliseconds the creation took (0 before it ran).
double contextStartupMs();
// Which path made the context: "sdl", "egl-surfaceless", "egl-device", "egl-pbuffer".
const char* contextKind();
bool hasExtension(const char* name);

// Shows the colour attachment of `framebuffer` (width x height) in the window,
// stretched to its size keeping its proportions, by copying it into the
// window's pixels. With `changed`, the picture differs from the one shown
// before only there: when the window's pixels still hold that one at the
// picture's size, only those parts are copied and shown. False when the
// window's pixels do not hold the picture (nothing shows, or the copy failed).
bool presentFramebuffer(ui::Window* window, GLuint framebuffer, int width, int height,
                        const std::vector<PixelRect>* changed = nullptr);

}  // namespace host::gpu::gl
