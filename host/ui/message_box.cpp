// Message boxes over SDL2. A box never waits where nobody can answer: with a
// test sink the sink answers; without a display the text goes to standard
// error and the default answer comes back. Nor does it hold up a close: while
// one is under way a box is answered at once as Cancel (the default answer),
// and a box already shown is ended by the close watch, which ends the
// process SDL shows it in; that too gives the default answer. A box whose
// display goes away ends at once, and the game closes as for any lost
// display (host/ui/display_loss.h). A box SDL cannot show is no lost display:
// it says why, and its text goes to standard error.
#include <SDL.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <utility>

#include "host/fs.h"
#include "host/sdl_error.h"
#include "host/text.h"
#include "host/ui/close_request.h"
#include "host/ui/display_loss.h"
#include "host/ui/message_box_flags.h"
#include "host/ui.h"
#include "host/ui/sink.h"

namespace host::ui {
namespace {

detail::SinkSlot<MessageBoxSink> sink;
std::atomic<MessageBoxFailureNote> g_failureNote{nullptr};
// Boxes on the display waiting for their answer, and when the last was
// answered (CLOCK_MONOTONIC milliseconds; -1: none yet).
std::atomic<int> g_boxesWaiting{0};
std::atomic<std::int64_t> g_lastAnsweredMs{-1};

std::int64_t monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// While one lives, a box waits for the player.
struct BoxWaiting {
  BoxWaiting() { g_boxesWaiting.fetch_add(1); }
  ~BoxWaiting() {
    g_lastAnsweredMs.store(monotonicMs());
    g_boxesWaiting.fetch_sub(1);
  }
  BoxWaiting(const BoxWaiting&) = delete;
  BoxWaiting& operator=(const BoxWaiting&) = delete;
};

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// A box SDL could not show: standard error says why (the box's text follows
// it there), and so does the failure note. Whatever the reason, the game's
// display is looked at for a loss: on the main thread with a round trip (the
// box's process may have ended because the display did); on any other
// thread without a request, as that connection is the main thread's (a
// request from here, meeting memory that ran out, had xcb close it under the
// game), and the game window's watch notes a real loss anyway.
void tellFailedBox(const char* why) {
  if (!why || !*why) why = "SDL gave no reason";
  std::fprintf(stderr, "The message box could not be shown on the display (%s): its text follows.\n", why);
  std::fflush(stderr);
  if (MessageBoxFailureNote note = g_failureNote.load()) note(why);
  if (onMainThread()) {
    detail::checkX11Connection();
  } else {
    lookAtDisplayConnections();
  }
}

struct ButtonSet {
  int ids[3];
  int count;
};

// The buttons of each MB_ type, left to right as Windows shows them.
const ButtonSet kButtonSets[] = {
    {{IDOK}, 1},                            // MB_OK
    {{IDOK, IDCANCEL}, 2},                  // MB_OKCANCEL
    {{IDABORT, IDRETRY, IDIGNORE}, 3},      // MB_ABORTRETRYIGNORE
    {{IDYES, IDNO, IDCANCEL}, 3},           // MB_YESNOCANCEL
    {{IDYES, IDNO}, 2},                     // MB_YESNO
    {{IDRETRY, IDCANCEL}, 2},               // MB_RETRYCANCEL
    {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 3} // MB_CANCELTRYCONTINUE
};

// Unknown types get an OK box, so that the message is still seen.
const ButtonSet& buttonSetOf(unsigned type) {
  unsigned index = type & MB_TYPEMASK;
  return index < sizeof(kButtonSets) / sizeof(kButtonSets[0]) ? kButtonSets[index] : kButtonSets[0];
}

// MB_DEFBUTTON2 / 3 pick a later button; one the set lacks means the first.
int defaultIndex(unsigned type, const ButtonSet& set) {
  int index = static_cast<int>((type >> 8) & 0xF);
  return index < set.count ? index : 0;
}

int cancelIndex(const ButtonSet& set) {
  for (int i = 0; i < set.count; ++i) {
    if (set.ids[i] == IDCANCEL) return i;
  }
  return -1;
}

const char* buttonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    default: return "Continue";
  }
}

// CP932 to UTF-8 for showing: a byte that is no character becomes '?', so a
// damaged message is still shown rather than lost. A save folder the program
// names by a stand-in is shown by its real path.
std::string displayText(const std::string& cp932) {
  std::string whole = text::cp932ToUtf8(cp932);
  if (!whole.empty() || cp932.empty()) return fs::withRealFolders(whole);
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    size_t length = text::charLength(cp932, i);
    std::string one = text::cp932ToUtf8(std::string_view(cp932).substr(i, length));
    if (one.empty() && length == 2) {
      length = 1;
      one = text::cp932ToUtf8(std::string_view(cp932).substr(i, 1));
    }
    out += one.empty() ? "?" : one;
    i += length;
  }
  return fs::withRealFolders(out);
}

bool isHeadlessDriver(const char* name) {
  return name && (strcasecmp(name, "offscreen") == 0 || strcasecmp(name, "dummy") == 0);
}

void printToStandardError(const std::string& text, const std::string& caption) {
  std::string line = displayText(caption) + ": " + displayText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Shows the box with SDL; false when SDL cannot show one here.
bool showWithSdl(const std::string& text, const std::string& caption, unsigned type, int& answer) {
  if (isHeadlessDriver(std::getenv("SDL_VIDEODRIVER"))) return false;
  // Balanced with the quit below; SDL counts the users of the subsystem.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  bool shown = false;
  if (!isHeadlessDriver(SDL_GetCurrentVideoDriver())) {
    const ButtonSet& set = buttonSetOf(type);
    SDL_MessageBoxButtonData buttons[3] = {};
    int defaultButton = defaultIndex(type, set);
    int escapeButton = set.count == 1 ? 0 : cancelIndex(set);
    for (int i = 0; i < set.count; ++i) {
      buttons[i].buttonid = set.ids[i];
      buttons[i].text = buttonText(set.ids[i]);
      if (i == defaultButton) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (i == escapeButton) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    std::string title = displayText(caption);
    std::string message = displayText(text);
    SDL_MessageBoxData data{};
    data.flags = detail::sdlMessageBoxFlags(type);
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = set.count;
    data.buttons = buttons;
    int chosen = -1;
    // The game window's watch notes a loss while the box is up, which ends it.
    int status = -1;
    {
      BoxWaiting waiting;
      status = SDL_ShowMessageBox(&data, &chosen);
    }
    if (status == 0) {
      shown = true;
      // Closing the box without a button counts as the default answer.
      answer = chosen >= 0 ? chosen : defaultAnswer(type);
    } else if (closeUnderWay() && !displayLost()) {
      // A close ended the box's wait (the display still holds): it was
      // shown, and is answered as a box closed without a button. No failure
      // to tell.
      shown = true;
      answer = defaultAnswer(type);
    } else {
      tellFailedBox(host::sdl::errorText());
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return shown;
}

}  // namespace

std::uint32_t detail::sdlMessageBoxFlags(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    case MB_ICONINFORMATION:
    case MB_ICONQUESTION: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
  }
}

int defaultAnswer(unsigned type) {
  const ButtonSet& set = buttonSetOf(type);
  if (cancelIndex(set) >= 0) return IDCANCEL;
  return set.ids[defaultIndex(type, set)];
}

void setMessageBoxSink(MessageBoxSink newSink) { sink.set(std::move(newSink)); }

void setMessageBoxFailureNote(MessageBoxFailureNote note) { g_failureNote.store(note); }

bool messageBoxWaiting() { return g_boxesWaiting.load() > 0; }

std::int64_t lastMessageBoxAnsweredMs() { return g_lastAnsweredMs.load(); }

int messageBox(Window* /*owner: boxes are modal to the whole program*/, const std::string& wholeText,
               const std::string& wholeCaption, unsigned type) {
  // A script can hand a box text of any size: nobody reads past the bound,
  // and standard error is not flooded with it.
  const std::string text = text::cutWithNote(wholeText, kMessageBoxTextLimit);
  const std::string caption = text::cutWithNote(wholeCaption, kMessageBoxTextLimit);
  MessageBoxSink current = sink.get();
  // Called outside the lock, so a sink may replace itself.
  if (current) return current(text, caption, type);

  int answer = 0;
  if (!closeUnderWay() && showWithSdl(text, caption, type, answer)) return answer;
  printToStandardError(text, caption);
  return defaultAnswer(type);
}

}  // namespace host::ui
