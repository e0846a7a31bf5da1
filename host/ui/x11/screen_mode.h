// Inside the host layer only: full screen asked for by the window manager
// (_NET_WM_STATE_FULLSCREEN, set by a desktop's key or a tool such as
// wmctrl), which SDL leaves unnoticed: the window would stay its windowed
// size in the corner of a black screen.
#pragma once
#include <SDL.h>

namespace host::ui {
class Window;
namespace detail {

// Lets the X events reach the event code as SDL_SYSWMEVENT; nothing off X11.
void watchScreenModeRequests();
// Reads one such event: true when it tells that the window manager put one
// of our windows into full screen or took it out again, against what the
// window itself is in; then `window` is that window and `fullScreen` what
// the window manager asks for.
bool screenModeRequest(const SDL_SysWMmsg& message, Window** window, bool* fullScreen);

}  // namespace detail
}  // namespace host::ui
