// What SDL's Wayland keymap handler makes of each keymap, kept so that the
// next one frees it (sdl_keymaps.cpp).
#pragma once

struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace host::ui::detail {

// The xkbcommon objects a keyboard's owner (SDL) holds now: those its last
// keymap handler made.
struct OwnerKeymap {
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  xkb_compose_table* composeTable = nullptr;
  xkb_compose_state* composeState = nullptr;
};

// Around a call of the owner's keymap handler: the objects it makes are
// noted from begin on; at end, those it put in the places of the objects
// `held` names are kept there and the old ones released (the owner no longer
// holds them). Main thread.
void beginOwnerKeymap();
void endOwnerKeymap(OwnerKeymap& held);

}  // namespace host::ui::detail
