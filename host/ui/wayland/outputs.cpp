// The compositor's outputs read where they are told: SDL 2.26 keeps each
// output's first mode (and place) for good, so a player raising an output's
// resolution left the game bounded by the old one, its full-screen picture
// never drawn again. So the host binds the outputs itself, through a
// registry of its own on an event queue of its own on SDL's connection: its
// proxies' events are read from the socket by whoever reads it (SDL's pump
// each frame, Mesa's swap, a round trip) and wait on our queue until the
// bound is asked for, which dispatches them (the main thread's, as SDL's
// own). wl_output gives each output's current mode, scale, transform and
// (with done) when a change is whole; zxdg_output_v1 gives its place and
// size in the compositor's logical space, which wl_output does not (wlroots
// places every output at 0, 0 there). The interfaces of xdg_output are
// written out below from its protocol (xdg-output-unstable-v1, version 3):
// Debian ships its client code only inside the libraries that use it.
//
// The window's maximum size goes to the compositor by the same means. SDL
// 2.26 passes a maximum to the toplevel only when it is asked while the
// toplevel exists and the window is not in full screen, and keeps the value
// it was given: the host asks as the window is made (before SDL makes its
// toplevel, at its show), so the maximum never reached the compositor, and
// SDL, holding the same value, never sent it again. The toplevel is the one
// SDL names in its window information (SDL_SysWMinfo, since 2.0.15): the
// public way to it, read afresh at each use (SDL makes one at each show), and
// checked to be an xdg_toplevel before a request is sent on it. The request
// (set_max_size, opcode 7 in every version of xdg_toplevel: a stable
// protocol only adds requests after those it has) is committed on the
// window's surface, as SDL commits its own maximum, so that it applies at
// once also while the game draws nothing into the window.
//
// SDL 2.26 reads the user data of the output that a wl_surface.enter or
// leave names before it asks whether the output is one of its own, and the
// compositor names every binding of the client's, ours too: one of ours
// destroyed before such an event is dispatched reaches SDL as null, which it
// reads (a SIGSEGV in the round trip of SDL_DestroyWindow, measured when ours
// went first). So the outputs stay bound while SDL's window surface lives:
// those the compositor takes away are kept until then, and all are released
// once SDL has destroyed the window; after a lost connection (the window
// left as it is) nothing is released, and they are kept for the process's
// life, as the state that holds them (its memory reachable to the end).
//
// The client library's functions are looked up in the one SDL loaded, as
// everywhere in the host (watch.cpp); the library's own wl_proxy_add_listener
// is used, so that the registry filter (registry.cpp) stays out of ours.
#include "host/ui/wayland/outputs.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/ui/wayland/output_layout.h"

namespace {

// ------------------------------------------------- xdg-output-unstable-v1

extern const wl_interface kXdgOutput;
const wl_interface* g_getXdgOutputTypes[] = {&kXdgOutput, nullptr};  // the wl_output's filled in at load
const wl_interface* g_noTypes[] = {nullptr, nullptr};

const wl_message kManagerRequests[] = {
    {"destroy", "", g_noTypes},
    {"get_xdg_output", "no", g_getXdgOutputTypes},
};
const wl_interface kXdgOutputManager = {"zxdg_output_manager_v1", 3, 2, kManagerRequests, 0, nullptr};

const wl_message kXdgOutputRequests[] = {{"destroy", "", g_noTypes}};
const wl_message kXdgOutputEvents[] = {
    {"logical_position", "ii", g_noTypes},
    {"logical_size", "ii", g_noTypes},
    {"done", "", g_noTypes},
    {"name", "2s", g_noTypes},
    {"description", "2s", g_noTypes},
};
const wl_interface kXdgOutput = {"zxdg_output_v1", 3, 1, kXdgOutputRequests, 5, kXdgOutputEvents};

struct XdgOutputListener {
  void (*logicalPosition)(void* data, wl_proxy* xdgOutput, std::int32_t x, std::int32_t y);
  void (*logicalSize)(void* data, wl_proxy* xdgOutput, std::int32_t width, std::int32_t height);
  void (*done)(void* data, wl_proxy* xdgOutput);
  void (*name)(void* data, wl_proxy* xdgOutput, const char* name);
  void (*description)(void* data, wl_proxy* xdgOutput, const char* description);
};

constexpr std::uint32_t kDestroy = 0;          // the first request of each interface here
constexpr std::uint32_t kGetXdgOutput = 1;     // zxdg_output_manager_v1
constexpr std::uint32_t kGetRegistry = 1;      // wl_display
constexpr std::uint32_t kBind = 0;             // wl_registry
constexpr std::uint32_t kOutputRelease = 0;    // wl_output, since version 3
constexpr std::uint32_t kSurfaceCommit = 6;    // wl_surface
constexpr std::uint32_t kSetMaxSize = 7;       // xdg_toplevel

// ------------------------------------------------------ the client library

struct Client {
  wl_event_queue* (*createQueue)(wl_display*) = nullptr;
  void (*destroyQueue)(wl_event_queue*) = nullptr;
  void* (*createWrapper)(void*) = nullptr;
  void (*destroyWrapper)(void*) = nullptr;
  void (*setQueue)(wl_proxy*, wl_event_queue*) = nullptr;
  wl_proxy* (*marshalFlags)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t, std::uint32_t, ...) = nullptr;
  int (*addListener)(wl_proxy*, void (**)(void), void*) = nullptr;
  void (*destroy)(wl_proxy*) = nullptr;
  std::uint32_t (*version)(wl_proxy*) = nullptr;
  const char* (*className)(wl_proxy*) = nullptr;
  int (*roundtripQueue)(wl_display*, wl_event_queue*) = nullptr;
  int (*dispatchQueuePending)(wl_display*, wl_event_queue*) = nullptr;
  const wl_interface* registryInterface = nullptr;
  const wl_interface* outputInterface = nullptr;

  bool complete() const {
    return createQueue && destroyQueue && createWrapper && destroyWrapper && setQueue && marshalFlags &&
           addListener && destroy && version && className && roundtripQueue && dispatchQueuePending &&
           registryInterface && outputInterface;
  }
};

template <class T>
void lookUp(void* library, T* to, const char* name) {
  *to = reinterpret_cast<T>(dlsym(library, name));
}

// The library SDL loaded, once; null where it lacks anything used here (or
// SDL was built without Wayland). It stays loaded for the life of the process.
const Client* client() {
  static const Client* const loaded = [] () -> const Client* {
    void* const library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return nullptr;
    static Client c;
    lookUp(library, &c.createQueue, "wl_display_create_queue");
    lookUp(library, &c.destroyQueue, "wl_event_queue_destroy");
    lookUp(library, &c.createWrapper, "wl_proxy_create_wrapper");
    lookUp(library, &c.destroyWrapper, "wl_proxy_wrapper_destroy");
    lookUp(library, &c.setQueue, "wl_proxy_set_queue");
    lookUp(library, &c.marshalFlags, "wl_proxy_marshal_flags");
    lookUp(library, &c.addListener, "wl_proxy_add_listener");
    lookUp(library, &c.destroy, "wl_proxy_destroy");
    lookUp(library, &c.version, "wl_proxy_get_version");
    lookUp(library, &c.className, "wl_proxy_get_class");
    lookUp(library, &c.roundtripQueue, "wl_display_roundtrip_queue");
    lookUp(library, &c.dispatchQueuePending, "wl_display_dispatch_queue_pending");
    c.registryInterface = static_cast<const wl_interface*>(dlsym(library, "wl_registry_interface"));
    c.outputInterface = static_cast<const wl_interface*>(dlsym(library, "wl_output_interface"));
    if (!c.complete()) return nullptr;
    g_getXdgOutputTypes[1] = c.outputInterface;
    return &c;
  }();
  return loaded;
}

// --------------------------------------------------------------- following

struct Output {
  std::uint32_t name = 0;
  wl_proxy* output = nullptr;
  wl_proxy* xdgOutput = nullptr;
};

struct Following {
  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_proxy* registry = nullptr;
  wl_proxy* manager = nullptr;
  std::uint32_t managerName = 0;
  std::vector<std::unique_ptr<Output>> outputs;
  // Those the compositor took away, bound until the window's surface goes.
  std::vector<std::unique_ptr<Output>> retired;
  host::ui::detail::OutputLayout layout;
};

// Never destroyed: see the top of the file. Made in static storage, not
// allocated: nothing may allocate before main (a failed allocation there
// could only end the process without a word).
alignas(Following) unsigned char g_followingStorage[sizeof(Following)];
alignas(std::vector<Following>) unsigned char g_abandonedStorage[sizeof(std::vector<Following>)];
Following& g_following = *new (g_followingStorage) Following;
std::vector<Following>& g_abandoned = *new (g_abandonedStorage) std::vector<Following>;

std::uint32_t nameOf(void* data) { return static_cast<Output*>(data)->name; }

void onGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t transform) {
  g_following.layout.geometry(nameOf(data), x, y, transform);
}
void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  g_following.layout.mode(nameOf(data), (flags & WL_OUTPUT_MODE_CURRENT) != 0, width, height);
}
void onDone(void* data, wl_output*) { g_following.layout.done(nameOf(data)); }
void onScale(void* data, wl_output*, std::int32_t factor) { g_following.layout.scale(nameOf(data), factor); }
void onText(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {onGeometry, onMode, onDone, onScale, onText, onText};

void onLogicalPosition(void* data, wl_proxy*, std::int32_t x, std::int32_t y) {
  g_following.layout.logicalPosition(nameOf(data), x, y);
}
void onLogicalSize(void* data, wl_proxy*, std::int32_t width, std::int32_t height) {
  g_following.layout.logicalSize(nameOf(data), width, height);
}
void onXdgDone(void* data, wl_proxy*) { g_following.layout.done(nameOf(data)); }
void onXdgText(void*, wl_proxy*, const char*) {}

const XdgOutputListener kXdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone, onXdgText, onXdgText};

void addListener(wl_proxy* proxy, const void* listener, void* data) {
  client()->addListener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), data);
}

void describeLogically(Output& o) {
  if (!g_following.manager || o.xdgOutput) return;
  const Client& c = *client();
  o.xdgOutput = c.marshalFlags(g_following.manager, kGetXdgOutput, &kXdgOutput, c.version(g_following.manager), 0,
                               nullptr, o.output);
  if (o.xdgOutput) addListener(o.xdgOutput, &kXdgOutputListener, &o);
}

// Sends `proxy`'s destroying request `opcode` (the proxy goes with it).
void destroyBy(wl_proxy* proxy, std::uint32_t opcode) {
  const Client& c = *client();
  c.marshalFlags(proxy, opcode, nullptr, c.version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

void release(Output& o) {
  if (o.xdgOutput) destroyBy(o.xdgOutput, kDestroy);
  if (o.output && client()->version(o.output) >= 3)
    destroyBy(o.output, kOutputRelease);
  else if (o.output)
    client()->destroy(o.output);
  o.xdgOutput = o.output = nullptr;
}

wl_proxy* bind(std::uint32_t name, const wl_interface* interface, std::uint32_t version) {
  const Client& c = *client();
  return c.marshalFlags(g_following.registry, kBind, interface, version, 0, name, interface->name, version, nullptr);
}

void onGlobal(void*, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (!interface) return;
  if (std::strcmp(interface, "wl_output") == 0 && version >= 2) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = bind(name, client()->outputInterface, std::min<std::uint32_t>(version, 4));
    if (!o->output) return;
    g_following.layout.added(name);
    addListener(o->output, &kOutputListener, o.get());
    describeLogically(*o);
    g_following.outputs.push_back(std::move(o));
  } else if (std::strcmp(interface, "zxdg_output_manager_v1") == 0 && !g_following.manager) {
    g_following.manager = bind(name, &kXdgOutputManager, std::min<std::uint32_t>(version, 3));
    g_following.managerName = name;
    for (auto& o : g_following.outputs) describeLogically(*o);
  }
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t name) {
  auto& outputs = g_following.outputs;
  for (auto at = outputs.begin(); at != outputs.end(); ++at) {
    if ((*at)->name != name) continue;
    g_following.layout.removed(name);
    g_following.retired.push_back(std::move(*at));
    outputs.erase(at);
    return;
  }
  if (g_following.manager && name == g_following.managerName) {
    // The outputs' logical descriptions stay with the last they said.
    destroyBy(g_following.manager, kDestroy);
    g_following.manager = nullptr;
  }
}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// Ends the following: everything released (`releaseAll`: no surface of
// SDL's can be told of the outputs any more), or else kept as it is for good.
void stopFollowing(bool releaseAll) {
  Following& f = g_following;
  if (f.queue && !releaseAll) {
    g_abandoned.push_back(std::move(f));
  } else if (f.queue) {
    const Client& c = *client();
    for (auto* list : {&f.outputs, &f.retired})
      for (auto& o : *list) release(*o);
    if (f.manager) destroyBy(f.manager, kDestroy);
    if (f.registry) c.destroy(f.registry);
    c.destroyQueue(f.queue);
  }
  f = Following{};
}

// SDL's window information; false off Wayland.
bool waylandInfo(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_WAYLAND && info->info.wl.display;
}

// What reached the compositor last as the toplevel's maximum.
struct Given {
  SDL_Window* window = nullptr;
  xdg_toplevel* toplevel = nullptr;
  bool fullScreen = false;
  host::ui::DrawBound bound;
};
Given g_given;

}  // namespace

namespace host::ui::detail {

void followWaylandOutputs(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!waylandInfo(window, &info) || !client()) return;
  stopFollowing(false);
  const Client& c = *client();
  Following& f = g_following;
  f.window = window;
  f.display = info.info.wl.display;
  f.queue = c.createQueue(f.display);
  if (!f.queue) return stopFollowing(true);
  // The registry made on our queue from the start: a wrapper of the display
  // carries the queue to the request that makes it.
  void* const wrapper = c.createWrapper(f.display);
  if (!wrapper) return stopFollowing(true);
  c.setQueue(static_cast<wl_proxy*>(wrapper), f.queue);
  f.registry = c.marshalFlags(static_cast<wl_proxy*>(wrapper), kGetRegistry, c.registryInterface,
                              c.version(static_cast<wl_proxy*>(wrapper)), 0, nullptr);
  c.destroyWrapper(wrapper);
  if (!f.registry) return stopFollowing(true);
  addListener(f.registry, &kRegistryListener, nullptr);
  // The globals, then what the outputs bound in answer to them say.
  c.roundtripQueue(f.display, f.queue);
  c.roundtripQueue(f.display, f.queue);
}

void stopFollowingWaylandOutputs(SDL_Window* window, bool surfaceGone) {
  if (window && window == g_following.window) stopFollowing(surfaceGone);
  if (window && window == g_given.window) g_given = {};
}

bool waylandOutputs(SDL_Window* window, std::vector<OutputArea>* outputs) {
  Following& f = g_following;
  if (!window || window != f.window || !f.queue) return false;
  // A connection that failed dispatches nothing: the last word stands.
  client()->dispatchQueuePending(f.display, f.queue);
  *outputs = f.layout.areas();
  return !outputs->empty();
}

void giveToplevelMaximum(SDL_Window* window, const DrawBound& bound) {
  SDL_SysWMinfo info;
  if (!bound.known() || !waylandInfo(window, &info) || !client()) return;
  xdg_toplevel* const toplevel = info.info.wl.xdg_toplevel;
  wl_surface* const surface = info.info.wl.surface;
  if (!toplevel || !surface) return;
  const Client& c = *client();
  auto* const proxy = reinterpret_cast<wl_proxy*>(toplevel);
  if (std::strcmp(c.className(proxy), "xdg_toplevel") != 0) return;
  const bool fullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  Given now{window, toplevel, fullScreen, bound};
  const Given& last = g_given;
  const bool same = last.window == window && last.toplevel == toplevel && last.fullScreen == fullScreen &&
                    (fullScreen || (last.bound.width == bound.width && last.bound.height == bound.height));
  g_given = now;
  // In full screen the output's size is the window's; SDL lifts the maximum
  // there, and it is given again as the window comes back.
  if (same || fullScreen) return;
  c.marshalFlags(proxy, kSetMaxSize, nullptr, c.version(proxy), 0, bound.width, bound.height);
  auto* const surfaceProxy = reinterpret_cast<wl_proxy*>(surface);
  c.marshalFlags(surfaceProxy, kSurfaceCommit, nullptr, c.version(surfaceProxy), 0);
}

}  // namespace host::ui::detail
