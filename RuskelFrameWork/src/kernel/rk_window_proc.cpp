/*
 * Turns window messages into changes of the device context, the cursor and the sound. wndProc
 * fetches the context from its static slot and passes focus, system command and timer messages to
 * the helpers above it. Losing focus and entering a modal loop both pause updates and silence the
 * audio, and the matching end undoes both. Messages that are not answered outright go on to the
 * default handling.
 */
#include "kernel/rk_window_proc.h"

#include "audio/rk_audio_context.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_game_adapter.h"
#include "kernel/rk_instance_table.h"
#include "platform/driver/rk_stopwatch.h"

namespace rk {

namespace ui = host::ui;

namespace {

constexpr unsigned kTimerId = 0;
// Also the unit of the cursor's idle count: one tick is about 16 ms, so 60 ticks are roughly one
// second.
constexpr unsigned kTimerPeriodMs = 16;

void onFocusGained(DeviceContext& context) {
  context.setActive(true);
  context.setUpdatePause(false);
  if (context.stopWatch()) {
    // Restart the marks before resuming, so the time without focus is not counted.
    driver::StopWatchImpl* counter = context.stopWatch()->counter();
    counter->reset();
    counter->resume();
  }
  setAudioActive(true);
}

void onFocusLost(DeviceContext& context) {
  context.setActive(false);
  context.setUpdatePause(true);
  if (context.stopWatch()) context.stopWatch()->counter()->pause();
  setAudioActive(false);
}

void showArrowIfHidden(DeviceContext& context) {
  if (!ui::getCursor()) ui::setCursor(context.arrowCursor());
}

void onTimer(DeviceContext& context) {
  // In a window the cursor is not hidden for idleness, and the zeroed count gives full screen a
  // fresh start after a switch.
  if (context.isWindowed()) {
    context.setCursorIdleTicks(0);
    showArrowIfHidden(context);
    return;
  }
  context.setCursorIdleTicks(context.cursorIdleTicks() + 1);
  if (context.cursorIdleTicks() <= kCursorIdleTicksLimit) {
    showArrowIfHidden(context);
  } else {
    // Holding the count at the limit keeps it from growing without end. The next tick raises it to
    // limit + 1 and lands here again, so the cursor stays hidden until a mouse move sets the count
    // to 0.
    context.setCursorIdleTicks(kCursorIdleTicksLimit);
    if (ui::getCursor()) ui::setCursor(nullptr);
  }
}

// A modal loop runs inside the default handling: no update and no sound meanwhile.
ui::LResult runModal(DeviceContext& context, ui::Window* window, ui::WParam wParam, ui::LParam lParam) {
  context.setUpdatePause(true);
  setAudioActive(false);
  // This call returns only when the modal loop ends, so the pause and the silence must be set
  // before it and undone after it.
  const ui::LResult result = ui::defWindowProc(window, ui::WM_SYSCOMMAND, wParam, lParam);
  setAudioActive(true);
  context.setUpdatePause(false);
  return result;
}

ui::LResult onSysCommand(DeviceContext& context, ui::Window* window, ui::WParam wParam, ui::LParam lParam) {
  // Windows uses the low four bits of a system command internally, so they are masked off before
  // comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
  const unsigned command = static_cast<unsigned>(wParam & 0xFFF0);
  const bool windowOnly = command == ui::SC_SIZE || command == ui::SC_MOVE || command == ui::SC_MAXIMIZE ||
                          command == ui::SC_MOUSEMENU || command == ui::SC_KEYMENU;
  // Sizing, moving and menu commands make no sense in full screen; returning here keeps them from
  // the default handling.
  if (!context.isWindowed() && windowOnly) return 1;
  switch (command) {
    case ui::SC_MOVE:
    case ui::SC_KEYMENU:
    case ui::SC_MOUSEMENU:
      return runModal(context, window, wParam, lParam);
    // Answered without the default handling, which would start the screen saver.
    case ui::SC_SCREENSAVE:
      return 1;
    case ui::SC_MONITORPOWER:
      // The request's own lParam is replaced by -1, the value for a display that is powering on,
      // so a request for low power or off is not passed on.
      return ui::defWindowProc(window, ui::WM_SYSCOMMAND, ui::SC_MONITORPOWER, -1);
    default:
      return ui::defWindowProc(window, ui::WM_SYSCOMMAND, wParam, lParam);
  }
}

}  // namespace

ui::LResult wndProc(ui::Window* window, unsigned message, ui::WParam wParam, ui::LParam lParam) {
  auto* context = static_cast<DeviceContext*>(instanceSlot(InstanceSlot::DeviceContextStatic));
  // Messages can arrive while no context is in the slot; they get the default handling alone.
  if (!context) return ui::defWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_CREATE:
      ui::setTimer(window, kTimerId, kTimerPeriodMs);
      context->setArrowCursor(ui::loadCursor(ui::SystemCursor::Arrow));
      break;
    case ui::WM_DESTROY:
      ui::postQuitMessage(0);
      ui::killTimer(window, kTimerId);
      break;
    case ui::WM_SETFOCUS:
      onFocusGained(*context);
      break;
    case ui::WM_KILLFOCUS:
      onFocusLost(*context);
      break;
    case ui::WM_SYSCOMMAND:
      return onSysCommand(*context, window, wParam, lParam);
    case ui::WM_DESKTOPFULLSCREEN:
      // The desktop's full screen is taken for the game's own, and its end
      // for the window, as the settings' window mode switches them; the game
      // keeps the change at once, as a player's is kept.
      if (context->isWindowed() == (wParam != 0)) {
        context->setWindowed(wParam == 0);
        // Sets the same size again, now under the new window mode.
        context->setScreenSize(static_cast<int>(context->screenWidth()), static_cast<int>(context->screenHeight()));
        if (IGameAdapter* game = context->gameAdapter()) game->windowModeChangedByDesktop();
      }
      return 0;
    case ui::WM_TIMER:
      onTimer(*context);
      break;
    case ui::WM_MOUSEMOVE:
      context->setCursorIdleTicks(0);
      showArrowIfHidden(*context);
      break;
    default:
      break;  // WM_PAINT needs no drawing here: the frame loop draws.
  }
  return ui::defWindowProc(window, message, wParam, lParam);
}

// Each call with false pushes three states and each call with true pops them, so the calls have to
// come in pairs. Without an audio context nothing happens.
void setAudioActive(bool active) {
  audio::AudioContext* audio = audio::AudioContext::getInstance();
  if (!audio) return;
  if (active) {
    audio->popMainMusicStatus();
    audio->pop3DSoundStatus();
    audio->popNormalSoundEffect();
  } else {
    // The pushes come before the stops, while the sounds are still playing.
    audio->pushMainMusicStatus();
    audio->push3DSoundStatus();
    audio->pushNormalSoundEffect();
    audio->allStop3DSound();
    audio->stopAllNormalSE();
    audio->stopMusic();
  }
}

}  // namespace rk
