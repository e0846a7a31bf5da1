// SDL 2.26's Wayland keymap handler makes a new xkbcommon keymap, state,
// compose table and compose state for each keymap the compositor sends, and
// overwrites its pointers to the last ones without releasing them: each
// keymap leaked some 300 KB (a layout's keymap and state, and the locale's
// compose table), and read the locale's compose file anew (some 50 ms).
// A compositor sends a keymap each time another keyboard of the seat types
// (an input tool's virtual keyboard, a second keyboard), so another client
// could grow the game without bound.
//
// So while the guard (keyboard.cpp) runs that handler, the objects it makes
// are noted here, through definitions that take the library's place for
// every caller in the process (as wl_proxy_add_listener in keyboard.cpp; the
// library's own does the work). Once the handler has put a new object where
// an old one was, the old one is released. The compose table of a locale is
// made once and shared: each handler's call gets a reference to it.
#include "host/ui/wayland/sdl_keymaps.h"
#include "host/next_definition.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace {

// What the handler running now made; null while none runs.
struct Made {
  bool keymapMade = false, stateMade = false, tableMade = false, composeMade = false;
  host::ui::detail::OwnerKeymap made;
};
thread_local Made* t_noting = nullptr;

// The compose table made for the handler, for its context, locale and flags.
struct SharedTable {
  xkb_context* context = nullptr;
  std::string locale;
  int flags = 0;
  xkb_compose_table* table = nullptr;
};
SharedTable g_sharedTable;  // main thread's

// What the handler made of one kind takes the place of what was held, which
// is released.
template <class Object>
void replaceHeld(bool madeNow, Object*& held, Object* made, void (*unref)(Object*)) {
  if (!madeNow) return;
  unref(held);
  held = made;
}

}  // namespace

namespace host::ui::detail {

void beginOwnerKeymap() {
  static thread_local Made made;
  made = Made{};
  t_noting = &made;
}

void endOwnerKeymap(OwnerKeymap& held) {
  Made* const noted = t_noting;
  t_noting = nullptr;
  if (!noted) return;
  const OwnerKeymap& made = noted->made;
  // A keymap whose state could not be made was released by the owner, and
  // so was a compose table whose state could not be made.
  if (noted->stateMade && !made.state && noted->keymapMade) noted->made.keymap = nullptr;
  if (noted->composeMade && !made.composeState && noted->tableMade) noted->made.composeTable = nullptr;
  replaceHeld(noted->keymapMade, held.keymap, made.keymap, xkb_keymap_unref);
  replaceHeld(noted->stateMade, held.state, made.state, xkb_state_unref);
  replaceHeld(noted->tableMade, held.composeTable, made.composeTable, xkb_compose_table_unref);
  replaceHeld(noted->composeMade, held.composeState, made.composeState, xkb_compose_state_unref);
}

}  // namespace host::ui::detail

extern "C" xkb_keymap* xkb_keymap_new_from_string(xkb_context* context, const char* text,
                                                  enum xkb_keymap_format format,
                                                  enum xkb_keymap_compile_flags flags) {
  using Make = xkb_keymap* (*)(xkb_context*, const char*, enum xkb_keymap_format, enum xkb_keymap_compile_flags);
  static const Make make = host::nextDefinition<Make>("xkb_keymap_new_from_string");
  xkb_keymap* const keymap = make ? make(context, text, format, flags) : nullptr;
  if (Made* const noting = t_noting) {
    noting->keymapMade = true;
    noting->made.keymap = keymap;
  }
  return keymap;
}

extern "C" xkb_state* xkb_state_new(xkb_keymap* keymap) {
  using Make = xkb_state* (*)(xkb_keymap*);
  static const Make make = host::nextDefinition<Make>("xkb_state_new");
  xkb_state* const state = make ? make(keymap) : nullptr;
  if (Made* const noting = t_noting) {
    noting->stateMade = true;
    noting->made.state = state;
  }
  return state;
}

extern "C" xkb_compose_table* xkb_compose_table_new_from_locale(xkb_context* context, const char* locale,
                                                               enum xkb_compose_compile_flags flags) {
  using Make = xkb_compose_table* (*)(xkb_context*, const char*, enum xkb_compose_compile_flags);
  static const Make make = host::nextDefinition<Make>("xkb_compose_table_new_from_locale");
  Made* const noting = t_noting;
  if (!noting) return make ? make(context, locale, flags) : nullptr;
  SharedTable& shared = g_sharedTable;
  if (!shared.table || shared.context != context || !locale || shared.locale != locale ||
      shared.flags != static_cast<int>(flags)) {
    xkb_compose_table* const table = make ? make(context, locale, flags) : nullptr;
    if (!table) {
      noting->tableMade = true;
      noting->made.composeTable = nullptr;
      return nullptr;
    }
    xkb_compose_table_unref(shared.table);
    shared = SharedTable{context, locale, static_cast<int>(flags), table};  // the shared reference
  }
  noting->tableMade = true;
  noting->made.composeTable = xkb_compose_table_ref(shared.table);
  return noting->made.composeTable;
}

extern "C" xkb_compose_state* xkb_compose_state_new(xkb_compose_table* table, enum xkb_compose_state_flags flags) {
  using Make = xkb_compose_state* (*)(xkb_compose_table*, enum xkb_compose_state_flags);
  static const Make make = host::nextDefinition<Make>("xkb_compose_state_new");
  xkb_compose_state* const state = make ? make(table, flags) : nullptr;
  if (Made* const noting = t_noting) {
    noting->composeMade = true;
    noting->made.composeState = state;
  }
  return state;
}
