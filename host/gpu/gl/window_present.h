// Inside the GPU layer only: how a presented picture reaches the game window.
// Two ways:
//  - swap: the context draws into the window's own framebuffer, where one
//    blit scales the picture between black bars, and a buffer swap shows it
//    with the frame's swap interval (1: vsync). Next to free on a GPU, and the
//    only way on drivers that give a window no pixel memory (Wayland, KMSDRM).
//    With a software rasteriser on X11 the context never draws into the
//    window (Mesa would size its buffers by whatever size another client
//    gives it): the picture is put through Xlib from pixel memory of the
//    game's own instead (window_part.h), paced by the clock.
//  - copy: the picture is read into the window's pixel memory (SDL's window
//    surface) and the display is shown the parts that changed. A software
//    rasteriser pays a full-screen pass for a blit and another copy of the
//    window for a swap; this costs one copy of what changed, nothing for a
//    picture that stayed the same.
// The way is chosen once, at the first present: copy for a software
// rasteriser on a driver with window pixel memory, swap otherwise;
// QUORVANDEL_PRESENT=swap or copy forces either. One line on standard error
// names the choice and the swap interval. A way that cannot show the picture
// hands over to the other, with one line; when neither can, the present fails.
// A window past what the outputs show (host/ui/output_bounds.h) takes
// neither way (window_part.h).
//
// For tests only: QUORVANDEL_PRESENT_FAIL=swap, copy or swap,copy makes that
// way fail as if the window had no GL (swap) or no pixel memory (copy);
// copy-parts makes the display refuse the changed parts of a copied picture.
#pragma once
#include <cstdint>
#include <vector>

#include "host/gpu/gl/damage.h"
#include "host/gpu/gl/gl.h"

namespace host::ui {
class Window;
}

namespace host::gpu::gl {

struct PresentedPicture {
  GLuint framebuffer = 0;  // its colour attachment holds the picture, top row first
  int width = 0;
  int height = 0;
  // Where it differs from the picture presented before; null when unknown.
  const std::vector<PixelRect>* changed = nullptr;
  std::uint32_t syncInterval = 1;
};

enum class PresentOutcome {
  Shown,    // the window shows the picture
  NoWindow, // there is nothing to show it in (no window, a headless driver)
  Failed,   // neither way can show it
};

PresentOutcome presentToWindow(ui::Window* window, const PresentedPicture& picture);

// Shows the picture presented last in `window` again, where the window system
// lost parts of it (uncovered while no frame is drawn, as when the game is
// paused without the focus): the copy way hands the window's pixels, which
// still hold it, to the display once more; the swap way blits and swaps it
// again. Nothing before the window showed a picture. Called by the window's
// default handling of WM_PAINT.
void repaintWindow(ui::Window* window);
// `framebuffer` is about to be deleted: it holds no picture to repaint.
void forgetPresentedFramebuffer(GLuint framebuffer);

}  // namespace host::gpu::gl
