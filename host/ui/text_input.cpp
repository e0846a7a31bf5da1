// The modal text input over SDL text events. SDL has no edit control, so the
// text being edited is shown in the window's caption while the input is open.
#include "host/ui/text_input.h"

#include <vector>

#include "host/input.h"
#include "host/text.h"
#include "host/ui/close_request.h"
#include "host/ui/sink.h"
#include "host/ui/window_internal.h"

namespace host::ui {

namespace {

detail::SinkSlot<TextInputSink> sink;

using text::charLength;

// Byte length of the UTF-8 sequence that starts with b (1 for stray bytes).
std::size_t utf8Length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

std::string captionWithText(Window* owner, const std::string& text) {
  return text::cp932ToUtf8(owner->caption) + " [" + text::cp932ToUtf8(text) + "]";
}

// How long the input waits for an event before it looks for a close under
// way again. A termination signal or a lost display reaches no SDL queue on
// every video driver, so the wait must not be endless.
constexpr int kCloseLookMs = 50;

}  // namespace

// The running input. The game window's messages wait meanwhile: events that
// are not the input's own are kept and queued again when the input ends. The
// keyboard state still hears every key let go, so a key held when the input
// opened does not read as held after it; keys pressed into the input are the
// input's own and never reach the game's keys.
TextInputResult detail::runTextInput(Window* owner, const std::string& initial) {
  // A close already waiting for the game, or already under way (a signal the
  // game has not taken in yet), ends the input before it opens, as a close
  // that comes while it is open does. SDL's own queue is left to the loop
  // below, which reads a quit request there.
  if (detail::closeWaiting() || closeUnderWay()) return {false, initial};
  // Without SDL's event queue there is nothing to wait for (the wait below
  // would fail at once, again and again).
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return {false, initial};
  LineEditor editor(initial);
  SDL_Rect area{0, 0, 256, 32};
  SDL_SetTextInputRect(&area);
  SDL_StartTextInput();
  std::string shown = editor.text();
  SDL_SetWindowTitle(owner->sdl, captionWithText(owner, shown).c_str());

  TextInputResult result{false, initial};
  std::vector<SDL_Event> waiting;
  for (bool open = true; open;) {
    // A close under way ends the input as Escape does; the close itself
    // stays with the game, which takes it in at its next look at the events.
    if (closeUnderWay()) break;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, kCloseLookMs)) continue;
    switch (e.type) {
      case SDL_TEXTINPUT:
        editor.insertUtf8(e.text.text);
        break;
      case SDL_TEXTEDITING:
        break;
      case SDL_KEYUP:
        input::setKeyDown(input::keyCodeOfSdlScancode(e.key.keysym.scancode), false);
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
          result = {true, editor.confirmedText()};
          open = false;
        } else if (e.key.keysym.sym == SDLK_ESCAPE) {
          open = false;
        } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
          editor.backspace();
        }
        break;
      default:
        waiting.push_back(e);
        // A quit request or the window's closing ends the input; the game still sees it.
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
             e.window.windowID == SDL_GetWindowID(owner->sdl)))
          open = false;
        break;
    }
    // Only when the text changed: setting the caption is itself an event of
    // the window system's, which would wake this wait again at once.
    if (open && editor.text() != shown) {
      shown = editor.text();
      SDL_SetWindowTitle(owner->sdl, captionWithText(owner, shown).c_str());
    }
  }
  SDL_StopTextInput();
  SDL_SetWindowTitle(owner->sdl, text::cp932ToUtf8(owner->caption).c_str());
  for (SDL_Event& e : waiting) SDL_PushEvent(&e);
  return result;
}

void LineEditor::insertUtf8(const std::string& utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = utf8Length(static_cast<unsigned char>(utf8[i]));
    const std::string piece = text::utf8ToCp932(std::string_view(utf8).substr(i, length));
    i += length;
    if (text_.size() + piece.size() > kTextInputLimit) break;
    text_ += piece;
  }
}

void LineEditor::backspace() {
  std::size_t last = 0;
  for (std::size_t i = 0; i < text_.size(); i += charLength(text_, i)) last = i;
  text_.resize(last);
}

std::string LineEditor::confirmedText() const { return text_.substr(0, text::fitLength(text_, kTextInputLimit)); }

void setTextInputSink(TextInputSink newSink) { sink.set(std::move(newSink)); }

TextInputResult inputTextLine(Window* owner, const std::string& initial) {
  TextInputSink current = sink.get();
  if (current) return current(initial);
  if (!owner || !owner->alive || !owner->sdl || detail::videoIsHeadless()) return {false, initial};
  return detail::runTextInput(owner, initial);
}

}  // namespace host::ui
