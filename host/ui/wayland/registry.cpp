// The compositor's globals as the process's Wayland clients (SDL, the GL
// driver) see them: all of them but window activation (xdg_activation_v1)
// and the clipboards' and drags' managers (wl_data_device_manager,
// zwp_primary_selection_device_manager_v1).
//
// SDL 2.26 raises the window that has the keyboard after every message box
// it shows, and a raise on Wayland asks the compositor for an activation
// token; when the token comes, SDL activates the window's surface with it.
// After a box that ends the game (a script error's), the answer arrives
// while the window is being torn down: SDL reads it in the round trip it
// makes once the window's xdg_surface is gone, and activates the surface
// left without its role, which takes sway 1.7 down (SIGSEGV). The game never
// needs an activation: the compositor focuses a new window itself, and a
// raise made without the player's input moves no focus there. So the global
// is kept from every registry's owner, and SDL's raise (and flash) has
// nothing to ask with.
//
// The game takes no drops and reads no clipboard, and what SDL 2.26 does with
// them costs the game what another client makes it: SDL lists each offer's
// types looking each up in the list so far (an offer of 100,000 types, from
// any program that sets a clipboard or starts a drag, takes billions of
// comparisons in the game's event pump), and reads a drop's data whole, with
// no bound on its size and waiting on it as long as more comes in 14 ms. So
// the managers are kept back too: no selection, offer or drop reaches SDL.
//
// Each registry's listener is put behind a filter of ours that passes every
// other global, and every removal but those of the globals it kept back, on
// unchanged with the owner's user data.
#include "host/ui/wayland/registry.h"
#include "host/next_definition.h"

#include <dlfcn.h>
#include <wayland-client-protocol.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

// The interfaces the process's clients are not shown.
bool keptBack(const char* interface) {
  if (!interface) return false;
  for (const char* kept : {"xdg_activation_v1", "wl_data_device_manager", "zwp_primary_selection_device_manager_v1"})
    if (std::strcmp(interface, kept) == 0) return true;
  return false;
}

// The registry interface's events this filter knows: both of them since its
// first version.
constexpr int kKnownEvents = 2;
static_assert(sizeof(wl_registry_listener) == kKnownEvents * sizeof(void (*)()));

// One registry's filter; the proxy's listener is `ours`, the first member,
// so the filter is found from its registry without a lookup.
struct Filter {
  wl_registry_listener ours;
  const wl_registry_listener* owner;
  // The names of the globals kept back, so that their removals are too.
  // Touched only while the registry's events are dispatched.
  std::vector<std::uint32_t> keptNames;
};
static_assert(std::is_standard_layout_v<Filter>, "a filter is found from its first member");

// The filters made and not yet dropped.
std::mutex g_filtersMutex;
std::unordered_set<Filter*> g_filters;

// The client library's wl_proxy_get_listener; null where it has none.
using GetListener = const void* (*)(wl_proxy*);
GetListener getListener() {
  static const GetListener get = host::nextDefinition<GetListener>("wl_proxy_get_listener");
  return get;
}

Filter* filterOf(wl_registry* registry) {
  return static_cast<Filter*>(const_cast<void*>(getListener()(reinterpret_cast<wl_proxy*>(registry))));
}

// The owner's handlers are called last: one may destroy the registry, and
// its filter with it.

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  Filter* const filter = filterOf(registry);
  if (keptBack(interface)) {
    filter->keptNames.push_back(name);
    return;
  }
  if (filter->owner->global) filter->owner->global(data, registry, name, interface, version);
}

void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name) {
  Filter* const filter = filterOf(registry);
  std::vector<std::uint32_t>& kept = filter->keptNames;
  for (auto at = kept.begin(); at != kept.end(); ++at) {
    if (*at == name) {
      kept.erase(at);
      return;
    }
  }
  if (filter->owner->global_remove) filter->owner->global_remove(data, registry, name);
}

// Whether `proxy` is a registry of an interface with no events beyond those
// the filter knows.
bool filtered(wl_proxy* proxy) {
  using GetClass = const char* (*)(wl_proxy*);
  static const GetClass getClass = host::nextDefinition<GetClass>("wl_proxy_get_class");
  static const auto* const known = reinterpret_cast<const wl_interface*>(dlsym(RTLD_DEFAULT, "wl_registry_interface"));
  if (!getClass || !known || !proxy || std::strcmp(getClass(proxy), "wl_registry") != 0) return false;
  return known->event_count == kKnownEvents && getListener();
}

}  // namespace

namespace host::ui::detail {

ListenerTable registryFilterFor(wl_proxy* proxy, ListenerTable listener) {
  if (!listener || !filtered(proxy)) return nullptr;
  auto* const filter = new Filter{{onGlobal, onGlobalRemove}, reinterpret_cast<const wl_registry_listener*>(listener), {}};
  std::lock_guard<std::mutex> lock(g_filtersMutex);
  g_filters.insert(filter);
  return reinterpret_cast<ListenerTable>(&filter->ours);
}

void dropRegistryFilter(const void* listener) {
  auto* const filter = static_cast<Filter*>(const_cast<void*>(listener));
  {
    std::lock_guard<std::mutex> lock(g_filtersMutex);
    if (!g_filters.erase(filter)) return;
  }
  delete filter;
}

}  // namespace host::ui::detail
