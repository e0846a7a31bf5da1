// Inside the host layer only: a window's place as the X server has it. SDL's
// own record of a window's place misses some of the moves a window manager
// makes (it drops a move to where an earlier one went), and places a window
// by a frame size it learns late.
#pragma once
#include <SDL.h>

#include <cstdint>

struct _XDisplay;

namespace host::ui::detail {

// The X display and window of an SDL window; false off X11.
bool x11Of(SDL_Window* window, _XDisplay** display, unsigned long* xwindow);

// Where the window's client area stands, in root coordinates, read from the X
// server; in `frame` (when asked) where the top-level window holding it
// stands (a window manager's frame, else the window itself), and in `framed`
// whether that frame has a title bar or borders. False off X11 (the caller
// then asks SDL).
bool x11ClientPlace(SDL_Window* window, int* x, int* y, bool* framed = nullptr, int* frameX = nullptr,
                    int* frameY = nullptr);
// Asks the X server to move the window to (x, y), as a program does: a window
// manager may take that for the place of its frame or of the window. False
// off X11.
bool x11AskMove(SDL_Window* window, int x, int y);

enum class X11Map { Mapped, NotYet, Lost, NotX11 };
// Maps the window (where it is not) and waits until the X server has it
// mapped (Mapped), the display is lost (Lost), a close is under way or
// detail::nowMs() reaches `untilMs` (NotYet). The events stay queued for SDL.
X11Map x11AwaitMap(SDL_Window* window, std::uint64_t untilMs);

}  // namespace host::ui::detail
