#include "host/gpu/gl/window_present.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/context.h"
#include "host/gpu/gl/window_copy.h"
#include "host/gpu/gl/window_part.h"
#include "host/sdl_error.h"
#include "host/sdl_hints.h"
#include "host/ui/display_loss.h"
#include "host/ui/output_bounds.h"
#include "host/ui/window_internal.h"
#include "host/ui/x11/window.h"

namespace host::gpu::gl {
namespace {

enum class Way { Undecided, Swap, Copy, Neither };

const char* name(Way way) { return way == Way::Swap ? "swap" : "copy"; }
Way other(Way way) { return way == Way::Swap ? Way::Copy : Way::Swap; }

struct Presenter {
  Way way = Way::Undecided;
  bool handedOver = false;  // the way chosen first failed; no second hand-over
  // Swap: the interval the frames asked for and the one the driver took.
  int askedInterval = -100;  // none asked yet
  int interval = 0;
  std::string refusal;  // why the driver took another interval than asked
  // Copy: the window pixels that hold the picture presented last.
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  int surfaceWidth = 0, surfaceHeight = 0;
  int pictureWidth = 0, pictureHeight = 0;
  // Swap: the picture presented last, to show again when the window is
  // uncovered while no frame is drawn; no framebuffer once it is deleted.
  SDL_Window* swapped = nullptr;
  PresentedPicture lastSwapped;
  // What was said last of a window past the outputs (its size, the bound,
  // whether a part of it shows); empty while the window is within them.
  std::string pastSaid;
};

Presenter& presenter() {
  static Presenter p;
  return p;
}

void say(const std::string& line) {
  std::fprintf(stderr, "present: %s\n", line.c_str());
  std::fflush(stderr);
}

// True when the variable names `word` (alone, or in a list with commas).
bool environmentNames(const char* variable, const std::string& word) {
  const char* value = std::getenv(variable);
  if (!value) return false;
  const std::string list = std::string(",") + value + ",";
  return list.find("," + word + ",") != std::string::npos;
}

bool environmentNames(const char* variable, Way way) { return environmentNames(variable, std::string(name(way))); }

const char* driverName() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver ? driver : "no driver";
}

std::string describeInterval(int interval) {
  return "swap interval " + std::to_string(interval) + (interval < 0 ? " (adaptive)" : "");
}

// Asks the driver for the frame's swap interval; where it refuses, adaptive
// vsync, else none. The refusal is kept for the start-up line, or said in a
// line of its own later on.
void applySwapInterval(Presenter& p, int asked) {
  if (asked == p.askedInterval) return;
  const bool starting = p.askedInterval == -100;
  p.askedInterval = asked;
  if (SDL_GL_SetSwapInterval(asked) == 0) {
    p.interval = asked;
    return;
  }
  const std::string refused = host::sdl::errorText();
  if (asked > 0 && SDL_GL_SetSwapInterval(-1) == 0)
    p.interval = -1;
  else
    p.interval = SDL_GL_SetSwapInterval(0) == 0 ? 0 : SDL_GL_GetSwapInterval();
  p.refusal = "the driver refuses swap interval " + std::to_string(asked) + ": " + refused;
  if (!starting) say(p.refusal + "; " + describeInterval(p.interval) + " instead");
}

// Whether the swap way puts the picture through Xlib rather than swapping:
// with a software rasteriser on X11, Mesa keeps the window's buffers in the
// game's memory, sized by what the X server says at the first drawing after
// a swap, or as the context comes onto the window. Any client may size the
// window between any check of the game's and Mesa's own look, so the context
// never draws into the window: the picture goes from pixel memory of the
// game's own, of at most the outputs' size (window_part.h).
bool swapsThroughXlib(SDL_Window* window) {
  _XDisplay* display = nullptr;
  unsigned long xwindow = 0;
  return softwareRenderer() && ui::detail::x11Of(window, &display, &xwindow);
}

const char* howShown(Way way, SDL_Window* window) {
  if (way == Way::Copy) return "copied into SDL's window surface";
  return swapsThroughXlib(window) ? "put into the window through Xlib from the game's own pixel memory"
                                  : "swapped into the window's own buffers";
}

// What a way made of a present: Past when the window's drawable is past the
// screens, its size in `size`; nothing was drawn into the window then.
enum class Result { Shown, Failed, Past };

// The swap way with a software rasteriser on X11: the whole window, as SDL
// knows its size (within the outputs, presentToWindow saw to that), takes the
// picture through Xlib. Whatever size the window has meanwhile, nothing reads
// or writes past the game's pixel memory; the server clips what it puts.
Result presentThroughXlib(ui::Window* window, const PresentedPicture& picture, std::string* why) {
  leaveWindows();
  int width = 0, height = 0;
  SDL_GetWindowSize(window->sdl, &width, &height);
  const bool exposed = window->exposed;
  window->exposed = false;
  if (presentPart(window->sdl, picture.framebuffer, picture.width, picture.height,
                  exposed ? nullptr : picture.changed, {0, 0, width, height}, why))
    return Result::Shown;
  window->exposed = exposed;
  return Result::Failed;
}

Result presentBySwap(Presenter& p, ui::Window* window, const PresentedPicture& picture, std::string* why,
                     int size[2]) {
  if (environmentNames("QUORVANDEL_PRESENT_FAIL", Way::Swap)) {
    *why = "failure forced by QUORVANDEL_PRESENT_FAIL";
    return Result::Failed;
  }
  if (swapsThroughXlib(window->sdl)) return presentThroughXlib(window, picture, why);
  forgetPart();
  if (!drawIntoWindow(window->sdl, why)) return Result::Failed;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window->sdl, &width, &height);
  // The drawable may be larger than the window SDL told presentToWindow of (a
  // compositor's full screen, a size another client gave since). One past
  // the outputs is never drawn into: the context leaves the window, so that
  // the driver sizes its buffers afresh when it comes back. (With a GPU the
  // driver's buffers are not the game's memory; see docs/internals.md.)
  if (!ui::withinBound(width, height, ui::drawBoundOf(window->sdl))) {
    leaveWindows();
    size[0] = width;
    size[1] = height;
    return Result::Past;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    *why = "the window's framebuffer is not complete";
    return Result::Failed;
  }
  applySwapInterval(p, static_cast<int>(picture.syncInterval));
  const ui::Rect place = ui::fitKeepingProportions(picture.width, picture.height, width, height);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The picture is stored top row first, the window's framebuffer bottom row
  // first: the blit turns it over.
  const bool sameSize = place.width == picture.width && place.height == picture.height;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer);
  glBlitFramebuffer(0, 0, picture.width, picture.height, place.x, height - place.y, place.x + place.width,
                    height - place.y - place.height, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  // Drawing into the window can read from the display connection (Mesa's
  // software path on Wayland waits there for the compositor to release a
  // buffer) and meet its end there, after the look before this present. A
  // frame callback read into SDL's frame queue just before that end would then
  // hold SDL's wait for the frame for good: it turns round an event it can no
  // longer dispatch, without looking at its deadline. So the connection is
  // looked at once more right before the swap; once it is lost nothing is
  // swapped, and the close under way ends the game.
  if (!ui::displayConnectionHolds()) return Result::Shown;
  SDL_GL_SwapWindow(window->sdl);
  p.swapped = window->sdl;
  p.lastSwapped = picture;
  p.lastSwapped.changed = nullptr;
  return Result::Shown;
}

bool presentByCopy(Presenter& p, ui::Window* window, const PresentedPicture& picture, std::string* why) {
  if (environmentNames("QUORVANDEL_PRESENT_FAIL", Way::Copy)) {
    *why = "failure forced by QUORVANDEL_PRESENT_FAIL";
    return false;
  }
  forgetPart();
  // The window's own pixels (shared memory with the display where it can).
  // SDL would otherwise back them with a texture of its own 2D renderer,
  // which draws with a GL context of its own on the window.
  host::sdl::setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", true);
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
  if (!surface || !surface->pixels || !surface->format) {
    p.window = nullptr;
    *why = std::string("the window has no pixel memory (") + host::sdl::errorText() + ")";
    return false;
  }
  // Uncovered parts of the window want the whole surface shown again; its
  // pixels still hold the last picture.
  const bool exposed = window->exposed;
  window->exposed = false;
  const PixelTarget target{surface->pixels, surface->w, surface->h, surface->pitch, surface->format->format};
  const bool same = p.window == window->sdl && p.surface == surface && p.surfaceWidth == surface->w &&
                    p.surfaceHeight == surface->h && p.pictureWidth == picture.width &&
                    p.pictureHeight == picture.height;
  std::vector<PixelRect> written;
  if (picture.changed && same &&
      copyPictureRects(picture.framebuffer, picture.width, picture.height, target, *picture.changed, &written)) {
    std::vector<SDL_Rect> rects;
    for (const PixelRect& r : written) {
      rects.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
      frameCounters().copiedPixels += static_cast<std::uint64_t>(r.area());
    }
    int refused = 0;
    if (exposed)
      refused = SDL_UpdateWindowSurface(window->sdl);
    else if (!rects.empty() && environmentNames("QUORVANDEL_PRESENT_FAIL", "copy-parts"))
      refused = SDL_SetError("failure forced by QUORVANDEL_PRESENT_FAIL");
    else if (!rects.empty())
      refused = SDL_UpdateWindowSurfaceRects(window->sdl, rects.data(), static_cast<int>(rects.size()));
    if (refused == 0) return true;
    p.window = nullptr;
    window->exposed = exposed;
    *why = std::string("the display did not take the window's pixels (") + host::sdl::errorText() + ")";
    return false;
  }
  p.window = nullptr;
  if (!copyPicture(picture.framebuffer, picture.width, picture.height, target)) {
    *why = "the picture could not be read into the window's pixels";
    return false;
  }
  frameCounters().copiedPixels += static_cast<std::uint64_t>(surface->w) * static_cast<std::uint64_t>(surface->h);
  if (SDL_UpdateWindowSurface(window->sdl) != 0) {
    *why = std::string("the display did not take the window's pixels (") + host::sdl::errorText() + ")";
    return false;
  }
  p.window = window->sdl;
  p.surface = surface;
  p.surfaceWidth = surface->w;
  p.surfaceHeight = surface->h;
  p.pictureWidth = picture.width;
  p.pictureHeight = picture.height;
  return true;
}

Result presentBy(Way way, Presenter& p, ui::Window* window, const PresentedPicture& picture, std::string* why,
                 int size[2]) {
  if (way == Way::Swap) return presentBySwap(p, window, picture, why, size);
  return presentByCopy(p, window, picture, why) ? Result::Shown : Result::Failed;
}

// A window past the outputs (another client sized it so, or told SDL it
// did; a compositor insisted): never given to SDL's pixels or Mesa's buffers
// whole. On X11 the picture goes into the part of it the screens show, at
// most the outputs' bound; elsewhere nothing is drawn into it.
PresentOutcome presentPast(Presenter& p, ui::Window* window, const PresentedPicture& picture, int width,
                           int height) {
  leaveWindows();
  p.window = nullptr;  // the copy way copies the whole picture again after
  const bool exposed = window->exposed;
  window->exposed = false;
  const PixelRect screens = screensOf(window->sdl);
  const ui::DrawBound bound = ui::drawBoundOf(window->sdl);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window->sdl, &x, &y);
  PixelRect part = screens.empty() ? PixelRect{} : shownPart(x, y, width, height, screens);
  if (bound.known()) {
    part.right = std::min(part.right, part.left + bound.width);
    part.bottom = std::min(part.bottom, part.top + bound.height);
  }
  if (!ui::withinBound(part.right - part.left, part.bottom - part.top, bound))
    part.bottom = part.top + INT_MAX / 4 / std::max(part.right - part.left, 1);
  std::string why = "not an X11 window";
  const bool shown = !part.empty() && presentPart(window->sdl, picture.framebuffer, picture.width, picture.height,
                                                  exposed ? nullptr : picture.changed, part, &why);
  // One line for each new size, bound or verdict, not for each frame.
  const std::string sizes = std::to_string(width) + " x " + std::to_string(height) + ", past what the outputs show (" +
                            std::to_string(bound.width) + " x " + std::to_string(bound.height) + ")";
  const std::string state = sizes + (shown ? " shown" : " not shown");
  if (state != p.pastSaid) {
    p.pastSaid = state;
    say("the window is " + sizes + ": " +
        (shown ? "the picture is drawn only into the part they show, " + std::to_string(part.right - part.left) +
                     " x " + std::to_string(part.bottom - part.top)
               : "its picture is not drawn (" + why + ")"));
  }
  if (!shown) forgetPart();
  return shown ? PresentOutcome::Shown : PresentOutcome::NoWindow;
}

// The way for this machine, with why, for the start-up line.
Way choose(ui::Window* window, std::string* because) {
  const char* forced = std::getenv("QUORVANDEL_PRESENT");
  if (forced && *forced) {
    for (Way way : {Way::Swap, Way::Copy})
      if (std::strcmp(forced, name(way)) == 0) {
        *because = "forced by QUORVANDEL_PRESENT";
        return way;
      }
    say(std::string("QUORVANDEL_PRESENT=") + forced + " is neither swap nor copy; ignored");
  }
  if (!softwareRenderer()) {
    *because = "a GPU draws";
    return Way::Swap;
  }
  host::sdl::setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", true);
  if (!SDL_GetWindowSurface(window->sdl)) {
    *because = "a software rasteriser draws, but the driver gives the window no pixel memory";
    return Way::Swap;
  }
  *because = "a software rasteriser draws; the driver gives the window pixel memory";
  return Way::Copy;
}

std::string startLine(Way way, const Presenter& p, SDL_Window* window, const std::string& because) {
  // A copied frame has no vsync: the clock paces it, unless frames run unpaced.
  std::string interval = host::clock::framesUnpaced() ? "swap interval 0 (unpaced: frames run back to back)"
                                                : "swap interval 0 (paced by the clock)";
  if (way == Way::Swap && !swapsThroughXlib(window)) {
    // Unpaced frames ask for interval 0; a driver that keeps vsync on still
    // paces them.
    std::string notes;
    if (host::clock::framesUnpaced())
      notes = p.interval == 0 ? "unpaced: frames run back to back" : "unpaced, but the driver's vsync paces them";
    if (!p.refusal.empty()) notes += (notes.empty() ? "" : "; ") + p.refusal;
    interval = describeInterval(p.interval) + (notes.empty() ? "" : " (" + notes + ")");
  }
  return std::string(name(way)) + ", " + interval + " (" + because + "; the picture " + howShown(way, window) +
         "; renderer " + rendererName() + ", video " + driverName() + ")";
}

// A picture shown whole into a window that was past the outputs: said once.
void sayWithinAgain(Presenter& p, ui::Window* window, const int size[2]) {
  if (p.pastSaid.empty()) return;
  p.pastSaid.clear();
  const ui::DrawBound bound = ui::drawBoundOf(window->sdl);
  say("the window is " + std::to_string(size[0]) + " x " + std::to_string(size[1]) + ", within what the outputs show (" +
      std::to_string(bound.width) + " x " + std::to_string(bound.height) + "): its picture is drawn whole again");
}

}  // namespace

PresentOutcome presentToWindow(ui::Window* window, const PresentedPicture& picture) {
  // Once the display has gone nothing more is shown: a present could wait
  // on the lost connection for good, and the game is closing. The Wayland
  // connection is looked at once more right here, before a swap.
  if (!window || !window->alive || !window->sdl || ui::detail::videoIsHeadless() || ui::displayLost() ||
      !ui::displayConnectionHolds())
    return PresentOutcome::NoWindow;
  Presenter& p = presenter();
  if (p.way == Way::Neither) return PresentOutcome::Failed;
  ui::detail::setWindowRepaintHook(&repaintWindow);
  int size[2] = {0, 0};
  SDL_GetWindowSize(window->sdl, &size[0], &size[1]);
  // A window of no pixels (a ConfigureNotify another client sent can say
  // so) has nothing to show the picture in.
  if (size[0] <= 0 || size[1] <= 0) return PresentOutcome::NoWindow;
  // The outputs may have come, gone or changed since the last present.
  if (!ui::withinBound(size[0], size[1], ui::keepWithinOutputs(window->sdl)))
    return presentPast(p, window, picture, size[0], size[1]);
  std::string why;
  Result result = Result::Failed;
  if (p.way == Way::Undecided) {
    std::string because;
    p.way = choose(window, &because);
    result = presentBy(p.way, p, window, picture, &why, size);
    if (result != Result::Failed) say(startLine(p.way, p, window->sdl, because));
  } else {
    result = presentBy(p.way, p, window, picture, &why, size);
  }
  if (result == Result::Shown) {
    sayWithinAgain(p, window, size);
    return PresentOutcome::Shown;
  }
  if (result == Result::Past) return presentPast(p, window, picture, size[0], size[1]);
  if (!p.handedOver) {
    p.handedOver = true;
    const Way failed = p.way;
    p.way = other(failed);
    std::string whyNot;
    result = presentBy(p.way, p, window, picture, &whyNot, size);
    if (result != Result::Failed) {
      say(std::string(name(failed)) + " cannot show the picture (" + why + "); " +
          startLine(p.way, p, window->sdl, "handed over"));
      if (result == Result::Past) return presentPast(p, window, picture, size[0], size[1]);
      sayWithinAgain(p, window, size);
      return PresentOutcome::Shown;
    }
    why = std::string(name(failed)) + ": " + why + "; " + name(p.way) + ": " + whyNot;
  }
  p.way = Way::Neither;
  say("no way to show the picture in the window (" + why + ")");
  return PresentOutcome::Failed;
}

void repaintWindow(ui::Window* window) {
  Presenter& p = presenter();
  if (!window || !window->alive || !window->sdl || !ui::displayConnectionHolds()) return;
  if (repaintPart(window->sdl)) {
    window->exposed = false;
  } else if (p.way == Way::Copy && p.window == window->sdl) {
    // The window's pixels still hold the picture presented last.
    if (SDL_UpdateWindowSurface(window->sdl) == 0) window->exposed = false;
  } else if (p.way == Way::Swap && p.swapped == window->sdl && p.lastSwapped.framebuffer) {
    // A failure here is met again, and dealt with, by the next frame's present.
    std::string why;
    int size[2] = {0, 0};
    presentBySwap(p, window, p.lastSwapped, &why, size);
  }
}

void forgetPresentedFramebuffer(GLuint framebuffer) {
  Presenter& p = presenter();
  if (framebuffer && p.lastSwapped.framebuffer == framebuffer) p.lastSwapped = PresentedPicture{};
}

}  // namespace host::gpu::gl
