// The SDL flags of a message box, apart so that tests can read them.
#pragma once
#include <cstdint>

namespace host::ui::detail {

// The icon of a box of Windows type `type` (MB_ICON*) as SDL's flags, and
// nothing else: SDL's Wayland box (zenity) shows the error or warning icon
// only for flags that are exactly SDL_MESSAGEBOX_ERROR or _WARNING. Buttons
// are placed left to right without a flag, as SDL does by default.
std::uint32_t sdlMessageBoxFlags(unsigned type);

}  // namespace host::ui::detail
