// X queries that fail, answered so that a caller that reads the answer
// without looking at the status reads something safe. SDL's X11 driver and
// Mesa's GLX do so in several places. Queries fail on a live connection too:
// any client may send the game any event, naming atoms that do not exist or
// windows that went, and a window another client owns can go at any time;
// once the connection breaks every query fails (our I/O error handler
// returns, so that the game closes in order), and the game's next pass of
// its event pump or its next frame would read what never came:
// - XGetAtomName answers NULL; SDL hands the name of a root window property's
//   atom to strncmp as it looks for a colour profile, and the type atoms of a
//   drag that enters its window to strcmp.
// - XGetWindowAttributes, XQueryTree, XGetGeometry and XTranslateCoordinates
//   leave their results unwritten; SDL reads the attributes' screen and
//   visual as pointers, the tree's parent as a window and the translated
//   point as the window's place, and Mesa's software GLX the geometry as the
//   size of the buffers it makes.
// - XIfEvent waits for an event that can no longer come: Xlib's reads of a
//   broken connection return at once, and its wait spins for good (SDL waits
//   so for its window's map and unmap).
// - XIQueryDevice answers NULL (and no devices); SDL, as it lists the touch
//   devices, hands that NULL to XIFreeDeviceInfo, which reads it.
// Each definition comes before the library's for every caller in the
// process; the library's own does the work, and only its failures are
// answered anew. Xlib's XGetWindowProperty writes its results before it asks
// and so fails safely; what it answers for a value of another client's is
// made safe to read as SDL reads it (below).
// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/ui/x11/failed_queries.h"
#include "host/next_definition.h"

#include <SDL.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <dlfcn.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace host::ui::detail {

bool x11ConnectionBroken(Display* display) {
  return display && xcb_connection_has_error(XGetXCBConnection(display)) != 0;
}

}  // namespace host::ui::detail

namespace {

// An atom the server does not know (BadAtom), and on a broken connection any
// atom Xlib has not cached, has an empty name, which matches no name a caller
// looks for, in Xlib's allocation (malloc, as XFree frees it). Xlib's own
// callers take an empty name as they take none: as one that is not theirs.
extern "C" char* XGetAtomName(Display* display, Atom atom) {
  using Get = char* (*)(Display*, Atom);
  static const Get get = host::nextDefinition<Get>("XGetAtomName");
  char* name = get ? get(display, atom) : nullptr;
  if (name) return name;
  return static_cast<char*>(std::calloc(1, 1));
}

// A property's value belongs to whichever client set it last, and any client
// may set any property of any window, as large as the server holds. SDL reads
// several whole (the type list of a drag's source, the data of a drop, a
// colour profile, the clipboard), asking once for nothing and then for all the
// value: its loop asks again for as long as the server says more is left, so
// a value that keeps growing keeps it asking. Each read is therefore bounded:
// a caller that asks for more than kValueLongs gets the first kValueLongs and
// is told nothing is left (a caller that reads in smaller pieces reads the
// rest as before). A drag's type list is bounded far lower: SDL asks the
// server for the name of each type in turn, a round trip each, and real drag
// sources offer tens; its first kTypeListItems are the choice. A delete asked
// with a read bounded so leaves the value in place, as the server does for
// any read that leaves something.
constexpr long kValueLongs = 256 * 1024;  // 1 MiB
constexpr unsigned long kTypeListItems = 256;

// The longs a read of `property` may ask for at most, and the items it may
// give.
struct ReadBound {
  long longs;
  unsigned long items;
};

ReadBound readBound(Display* display, Atom property) {
  // Interned once by SDL, so Xlib answers from its cache without a request.
  if (display && property != None && property == XInternAtom(display, "XdndTypeList", False))
    return {static_cast<long>(kTypeListItems), kTypeListItems};
  return {kValueLongs, static_cast<unsigned long>(kValueLongs) * 4};
}

// The bytes Xlib gives an item of a value of `format` bits.
std::size_t storedItemSize(int format) {
  return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

}  // namespace

// SDL reads some properties as arrays of longs by their count of items alone,
// whatever format the client that set them gave them: the type list of a
// drag's source, the game window's _NET_WM_STATE and _NET_FRAME_EXTENTS, the
// root's _NET_WORKAREA. Any client may set any of them, in 8 or 16 bits. Such
// a value gets room for as many longs as it has items, zero past its own
// bytes (atoms of None), in the same block, which XFree still frees: every
// read of it as longs stays inside. Without the memory for that room the read
// fails (BadAlloc) and gives nothing, as Xlib's own failures do.
extern "C" int XGetWindowProperty(Display* display, Window window, Atom property, long offset, long length,
                                  Bool remove, Atom type, Atom* actualType, int* format, unsigned long* items,
                                  unsigned long* after, unsigned char** value) {
  using Get = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                      unsigned char**);
  static const Get get = host::nextDefinition<Get>("XGetWindowProperty");
  if (!get) return BadImplementation;
  // Xlib sends the length as 32 bits without a sign: a negative one asks for all.
  const ReadBound bound = readBound(display, property);
  const bool bounded = length < 0 || length > bound.longs;
  const int got = get(display, window, property, offset, bounded ? bound.longs : length, remove, type, actualType,
                      format, items, after, value);
  if (got != Success || !*value) return got;
  if (bounded) *after = 0;
  if (*items > bound.items) {  // the room is there: the full answer was longer
    *items = bound.items;
    *after = 0;
    // Closed as Xlib closes a value, past the items as Xlib stores them (a
    // 32-bit item in a long).
    (*value)[*items * storedItemSize(*format)] = 0;
  }
  if (*format != 8 && *format != 16) return got;
  const std::size_t given = *items * static_cast<std::size_t>(*format / 8) + 1;  // with Xlib's closing zero
  if (*items <= given / sizeof(long)) return got;
  void* wider = *items <= SIZE_MAX / sizeof(long) ? std::realloc(*value, *items * sizeof(long)) : nullptr;
  if (!wider) {
    std::free(*value);
    *value = nullptr;
    *actualType = None;
    *format = 0;
    *items = *after = 0;
    return BadAlloc;
  }
  std::memset(static_cast<char*>(wider) + given, 0, *items * sizeof(long) - given);
  *value = static_cast<unsigned char*>(wider);
  return got;
}

// Failed: a window of the default screen, of its root's depth, visual and
// colour map, at the origin and of no size; unmapped while the connection
// holds (the window went), and shown once it has broken: SDL waits for its
// window to show, asking again and again without a bound, as it takes the
// window's border off or puts it back (each wait after a broken connection
// ends at once, see XIfEvent below).
extern "C" Status XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes) {
  using Get = Status (*)(Display*, Window, XWindowAttributes*);
  static const Get get = host::nextDefinition<Get>("XGetWindowAttributes");
  const Status got = get ? get(display, window, attributes) : 0;
  if (got || !attributes) return got;
  std::memset(attributes, 0, sizeof *attributes);
  if (!display) return got;
  Screen* screen = DefaultScreenOfDisplay(display);
  attributes->screen = screen;
  attributes->root = RootWindowOfScreen(screen);
  attributes->visual = DefaultVisualOfScreen(screen);
  attributes->depth = DefaultDepthOfScreen(screen);
  attributes->colormap = DefaultColormapOfScreen(screen);
  attributes->c_class = InputOutput;
  attributes->map_state = host::ui::detail::x11ConnectionBroken(display) ? IsViewable : IsUnmapped;
  return got;
}

namespace {

// Whether `code` lies in SDL's library.
bool inSdl(const void* code) {
  static const void* const sdl = [] {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&SDL_Init), &info) ? info.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return sdl && dladdr(code, &info) && info.dli_fbase == sdl;
}

}  // namespace

// Failed: no root, no parent, no children.
// SDL asks for its window's parent on every move of the window the server
// tells, and never frees the list of the window's children that comes with
// it: any client may make children in the game's window, and each move would
// then keep a list as long as theirs for good. SDL reads the parent alone, so
// its lists are freed here and it is given none.
extern "C" Status XQueryTree(Display* display, Window window, Window* root, Window* parent, Window** children,
                             unsigned int* count) {
  using Query = Status (*)(Display*, Window, Window*, Window*, Window**, unsigned int*);
  static const Query query = host::nextDefinition<Query>("XQueryTree");
  const Status got = query ? query(display, window, root, parent, children, count) : 0;
  if (got && children && *children && inSdl(__builtin_return_address(0))) {
    XFree(*children);
    *children = nullptr;
    if (count) *count = 0;
  }
  if (got) return got;
  if (root) *root = None;
  if (parent) *parent = None;
  if (children) *children = nullptr;
  if (count) *count = 0;
  return got;
}

// Failed: a drawable of no size, at the origin, under no root.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned int* width,
                               unsigned int* height, unsigned int* border, unsigned int* depth) {
  using Get = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                         unsigned int*);
  static const Get get = host::nextDefinition<Get>("XGetGeometry");
  const Status got = get ? get(display, drawable, root, x, y, width, height, border, depth) : 0;
  if (got) return got;
  if (root) *root = None;
  for (int* value : {x, y})
    if (value) *value = 0;
  for (unsigned int* value : {width, height, border, depth})
    if (value) *value = 0;
  return got;
}

// Failed (the window went, as a window manager's frame does between SDL's look
// at the tree and this): the point stays as given, under no child. Written
// before the library's asks, which overwrites it with an answer.
extern "C" Bool XTranslateCoordinates(Display* display, Window from, Window to, int x, int y, int* toX, int* toY,
                                      Window* child) {
  using Translate = Bool (*)(Display*, Window, Window, int, int, int*, int*, Window*);
  static const Translate translate = host::nextDefinition<Translate>("XTranslateCoordinates");
  if (toX) *toX = x;
  if (toY) *toY = y;
  if (child) *child = None;
  return translate ? translate(display, from, to, x, y, toX, toY, child) : False;
}

// Waits as Xlib's own does, for the first event that `predicate` takes, but
// ends once the connection breaks, with an event of no type (type 0 is no
// event's), which no caller takes for the one it waited for. The socket of a
// broken connection reads as ready no more (errors.cpp), so each wait is
// bounded and looks at the connection again.
extern "C" int XIfEvent(Display* display, XEvent* event, Bool (*predicate)(Display*, XEvent*, XPointer),
                        XPointer argument) {
  constexpr int kLookMs = 100;
  for (;;) {
    if (XCheckIfEvent(display, event, predicate, argument)) return 0;
    if (host::ui::detail::x11ConnectionBroken(display)) {
      std::memset(event, 0, sizeof *event);
      return 0;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, kLookMs);
  }
}

// Frees nothing for a list that a failed XIQueryDevice never made, as free
// does for NULL.
extern "C" void XIFreeDeviceInfo(XIDeviceInfo* devices) {
  using Free = void (*)(XIDeviceInfo*);
  static const Free free = host::nextDefinition<Free>("XIFreeDeviceInfo");
  if (devices && free) free(devices);
}
