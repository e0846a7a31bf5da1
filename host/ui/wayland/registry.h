// What the Wayland listeners' stand-in (keyboard.cpp) asks of the registry's
// filter (registry.cpp).
#pragma once

struct wl_proxy;

namespace host::ui::detail {

using ListenerTable = void (**)(void);

// The listener to add for `proxy` in place of `listener`: a filter of ours in
// front of it when `proxy` is a registry, else null (add the owner's own).
// A filter whose adding failed is given back to dropRegistryFilter.
ListenerTable registryFilterFor(wl_proxy* proxy, ListenerTable listener);

// Frees the filter that `listener` is, when it is one of ours (its registry
// has been destroyed, or it was never added); does nothing otherwise.
void dropRegistryFilter(const void* listener);

}  // namespace host::ui::detail
