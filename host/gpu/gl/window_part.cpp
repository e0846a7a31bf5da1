// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/gpu/gl/window_part.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/window_copy.h"
#include "host/ui/close_request.h"
#include "host/ui/x11/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

namespace host::gpu::gl {
namespace {

// The part of the window last put, and what puts it: pixel memory of the
// part's size that an XImage describes, a graphics context of the window,
// and for a part past what PutImage's destination carries a pixmap of the
// image's size on the server.
struct Part {
  SDL_Window* window = nullptr;
  Display* display = nullptr;
  ::Window xwindow = 0;
  GC gc = nullptr;
  XImage* image = nullptr;  // over `pixels`
  std::vector<std::uint32_t> pixels;
  Pixmap pixmap = 0;  // holds the image as `pixels` do, once put
  PixelRect rect;  // where the pixels were put, in the window
  WirePlace wire;  // where the image is put from
  int pictureWidth = 0, pictureHeight = 0;
  bool put = false;  // the pixels hold a picture put at `rect`
  // The window takes no image of this size (its pixel layout, no memory):
  // not asked again each frame.
  int refusedWidth = 0, refusedHeight = 0;
};

Part& part() {
  static Part p;
  return p;
}

void dropImage(Part& p) {
  if (!p.image) return;
  p.image->data = nullptr;  // the pixels are the vector's
  XDestroyImage(p.image);
  p.image = nullptr;
}

void dropPixmap(Part& p) {
  if (p.pixmap) XFreePixmap(p.display, p.pixmap);
  p.pixmap = 0;
}

void release(Part& p) {
  dropImage(p);
  dropPixmap(p);
  if (p.gc) XFreeGC(p.display, p.gc);
  p = Part{};
}

bool hostIsLittleEndian() {
  const std::uint32_t one = 1;
  return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// The window takes no image of this size: its pixel memory goes, and the
// size is not asked for again each frame.
void refuseSize(Part& p, int width, int height) {
  dropImage(p);
  dropPixmap(p);
  std::vector<std::uint32_t>().swap(p.pixels);
  p.refusedWidth = width;
  p.refusedHeight = height;
}

// An image of the part over fresh pixel memory, in the window's own pixel
// layout; false, with why, when there is none or it is not packed 32-bit
// XRGB (the layout the picture is read in).
bool makeImage(Part& p, int width, int height, std::string* why) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(p.display, p.xwindow, &attributes)) {
    *why = "the X server does not describe the window";
    return false;
  }
  try {
    p.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
  } catch (const std::bad_alloc&) {
    *why = "no memory for the part's " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  p.image = XCreateImage(p.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                         reinterpret_cast<char*>(p.pixels.data()), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, width * 4);
  if (!p.image) {
    *why = "Xlib made no image of the part";
    return false;
  }
  const int order = hostIsLittleEndian() ? LSBFirst : MSBFirst;
  if (p.image->bits_per_pixel != 32 || p.image->byte_order != order || p.image->red_mask != 0xFF0000 ||
      p.image->green_mask != 0xFF00 || p.image->blue_mask != 0xFF) {
    *why = "the window's pixels (depth " + std::to_string(attributes.depth) + ", " +
           std::to_string(p.image->bits_per_pixel) + " bits) are not packed 32-bit RGB";
    dropImage(p);
    return false;
  }
  return true;
}

}  // namespace

PixelRect screensOf(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!ui::detail::x11Of(window, &display, &xwindow)) return {};
  const int screen = DefaultScreen(display);
  PixelRect area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
      area = unite(area, {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h});
  }
  return area;
}

WirePlace wirePlace(const PixelRect& part) {
  constexpr int kLast = 32767;  // the largest destination PutImage carries
  constexpr int kMostPixels = 65535;  // its width and height
  WirePlace place;
  place.x = std::min(part.left, kLast);
  place.y = std::min(part.top, kLast);
  place.marginX = part.left - place.x;
  place.marginY = part.top - place.y;
  place.fits = part.left >= 0 && part.top >= 0 && std::int64_t{part.right} - place.x <= kMostPixels &&
               std::int64_t{part.bottom} - place.y <= kMostPixels;
  return place;
}

PixelRect shownPart(int x, int y, int width, int height, const PixelRect& screens) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // In 64 bits: SDL keeps whatever place it was told.
  const auto within = [](std::int64_t at, int size) { return static_cast<int>(std::clamp<std::int64_t>(at, 0, size)); };
  const auto end = [](int at, int size) {
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{at} + size, INT_MAX));
  };
  const PixelRect shown = intersection({x, y, end(x, width), end(y, height)}, screens);
  if (shown.empty())
    return {0, 0, std::min(width, screens.right - screens.left), std::min(height, screens.bottom - screens.top)};
  return {within(std::int64_t{shown.left} - x, width), within(std::int64_t{shown.top} - y, height),
          within(std::int64_t{shown.right} - x, width), within(std::int64_t{shown.bottom} - y, height)};
}

namespace {

constexpr int kLastOnTheWire = 32767;  // the largest coordinate X's requests carry

// Whether `part` (window coordinates) reaches past what PutImage's
// destination carries: its image then goes through the part's pixmap.
bool pastTheWire(const PixelRect& part) {
  return part.right > kLastOnTheWire + 1 || part.bottom > kLastOnTheWire + 1;
}

// The graphics context the part is put with: no GraphicsExpose or NoExpose
// event for each copy from the pixmap (the pixmap is whole).
GC makeGC(Part& p) {
  XGCValues values{};
  values.graphics_exposures = False;
  return XCreateGC(p.display, p.xwindow, GCGraphicsExposures, &values);
}

// A pixmap of the image's size and the window's depth, or the one there is;
// false when the server makes none (no memory for it): asked with a
// request of its own that is checked, so that its refusal comes here rather
// than to the error handler.
bool havePixmap(Part& p, std::string* why) {
  if (p.pixmap) return true;
  XFlush(p.display);  // Xlib's requests go first
  xcb_connection_t* connection = XGetXCBConnection(p.display);
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_create_pixmap_checked(connection, static_cast<std::uint8_t>(p.image->depth), pixmap,
                                            static_cast<xcb_drawable_t>(p.xwindow),
                                            static_cast<std::uint16_t>(p.image->width),
                                            static_cast<std::uint16_t>(p.image->height)));
  if (error) {
    *why = "the X server made no pixmap of the part's " + std::to_string(p.image->width) + " x " +
           std::to_string(p.image->height) + " pixels (error " + std::to_string(error->error_code) + ")";
    std::free(error);
    return false;
  }
  p.pixmap = pixmap;
  return true;
}

// Rows of a band of `width` pixels that one PutImage request carries: at most
// what Xlib puts in one (it splits a larger image itself, each piece from a
// destination of its own), within the server's maximum request length. At
// least one row: Xlib splits a row too long for a request by its columns.
int rowsPerBand(Display* display, int width) {
  constexpr long kHeaderBytes = 24;  // PutImage's request before its pixels
  const long most = std::min<long>(XMaxRequestSize(display), 65536) * 4 - kHeaderBytes;
  return static_cast<int>(std::max<long>(most / (std::max(width, 1) * 4L), 1));
}

// How a put ended: the whole area is in the window; a close came between two
// bands and the rest was left out (the game is ending, and a slow server is
// not kept writing for it); or nothing was put.
enum class Put { Whole, Stopped, Refused };

// Puts the image's rows [area.top, area.bottom) and columns [area.left,
// area.right) (window coordinates, within the part) into `into`, at the
// image's place there less `origin`, a band of rows per request.
Put putBands(Part& p, Drawable into, const PixelRect& area, int originX, int originY) {
  const int width = area.right - area.left;
  const int rows = rowsPerBand(p.display, width);
  for (int top = area.top; top < area.bottom; top += rows) {
    if (top > area.top && host::ui::closeUnderWay()) return Put::Stopped;
    const int height = std::min(rows, area.bottom - top);
    XPutImage(p.display, into, p.gc, p.image, area.left - p.wire.x, top - p.wire.y, area.left - originX,
              top - originY, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  return Put::Whole;
}

// Copies the pixmap's pixels for `area` (window coordinates, within the
// part) into the window. The copy starts where X's coordinates can name:
// from the wire place at most, taking the pixels before the area with it.
void copyFromPixmap(Part& p, const PixelRect& area) {
  const int x = std::min(area.left, kLastOnTheWire), y = std::min(area.top, kLastOnTheWire);
  XCopyArea(p.display, p.pixmap, p.xwindow, p.gc, x - p.wire.x, y - p.wire.y,
            static_cast<unsigned>(area.right - x), static_cast<unsigned>(area.bottom - y), x, y);
}

// Puts the image's pixels for `areas` (window coordinates, within `part`)
// into the window. PutImage's destination is 16 signed bits, and so is each
// band's: a part that reaches past 32767 goes in bands into the part's
// pixmap (in the image's own coordinates, which it carries; Refused while
// there is none), from which one CopyArea from the wire place puts what
// the areas cover; a part within goes in bands straight into the window.
// No request is larger than the server takes.
Put putAreas(Part& p, const PixelRect& part, const std::vector<PixelRect>& areas) {
  if (!pastTheWire(part)) {
    for (const PixelRect& area : areas)
      if (putBands(p, p.xwindow, area, 0, 0) == Put::Stopped) return Put::Stopped;
    return Put::Whole;
  }
  if (!p.pixmap) return Put::Refused;
  PixelRect covered;
  for (const PixelRect& area : areas) {
    // The whole part fills the pixmap, its black margin included.
    const PixelRect from = area == part ? PixelRect{p.wire.x, p.wire.y, part.right, part.bottom} : area;
    if (putBands(p, p.pixmap, from, p.wire.x, p.wire.y) == Put::Stopped) return Put::Stopped;
    covered = unite(covered, area);
  }
  if (!covered.empty()) copyFromPixmap(p, covered);
  return Put::Whole;
}

}  // namespace

bool presentPart(SDL_Window* window, GLuint framebuffer, int width, int height,
                 const std::vector<PixelRect>* changed, const PixelRect& rect, std::string* why) {
  Part& p = part();
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!ui::detail::x11Of(window, &display, &xwindow)) {
    release(p);
    *why = "not an X11 window";
    return false;
  }
  if (p.window != window || p.display != display || p.xwindow != xwindow) {
    release(p);
    p.window = window;
    p.display = display;
    p.xwindow = xwindow;
  }
  if (rect.empty()) return true;
  const WirePlace wire = wirePlace(rect);
  if (!wire.fits) {
    *why = "the part of the window is past what X's requests carry";
    return false;
  }
  const int partWidth = rect.right - rect.left, partHeight = rect.bottom - rect.top;
  const int imageWidth = partWidth + wire.marginX, imageHeight = partHeight + wire.marginY;
  if (!p.image || p.image->width != imageWidth || p.image->height != imageHeight) {
    if (p.refusedWidth == imageWidth && p.refusedHeight == imageHeight) {
      *why = "the window took no image of this size before";
      return false;
    }
    dropImage(p);
    dropPixmap(p);
    p.put = false;
    if (!makeImage(p, imageWidth, imageHeight, why)) {
      refuseSize(p, imageWidth, imageHeight);
      return false;
    }
  }
  if (!pastTheWire(rect)) {
    dropPixmap(p);
  } else if (!havePixmap(p, why)) {
    refuseSize(p, imageWidth, imageHeight);
    return false;
  }
  if (!(p.wire.x == wire.x && p.wire.y == wire.y && p.wire.marginX == wire.marginX &&
        p.wire.marginY == wire.marginY))
    p.put = false;
  p.wire = wire;
  const bool same = p.put && p.rect == rect && p.pictureWidth == width && p.pictureHeight == height;
  // A picture that stayed the same is where it was put.
  if (same && changed && changed->empty()) return true;
  std::uint32_t* first = p.pixels.data() + std::size_t(wire.marginY) * imageWidth + wire.marginX;
  const PixelTarget target{first, partWidth, partHeight, imageWidth * 4, SDL_PIXELFORMAT_RGB888};
  if (!p.gc) p.gc = makeGC(p);
  // A put left unfinished leaves the window unlike the pixels: the next is whole.
  auto refused = [&](const char* reason) {
    p.put = false;
    *why = reason;
    return false;
  };
  std::vector<PixelRect> written;
  if (same && changed && copyPictureRects(framebuffer, width, height, target, *changed, &written)) {
    for (PixelRect& r : written) {
      frameCounters().copiedPixels += static_cast<std::uint64_t>(r.area());
      r = {rect.left + r.left, rect.top + r.top, rect.left + r.right, rect.top + r.bottom};
    }
    const Put put = putAreas(p, rect, written);
    if (put == Put::Refused) return refused("the part has no pixmap to put it through");
    XFlush(p.display);
    if (put == Put::Stopped) p.put = false;
    return true;
  }
  if (!copyPicture(framebuffer, width, height, target))
    return refused("the picture could not be read into the window's part");
  const Put put = putAreas(p, rect, {rect});
  if (put == Put::Refused) return refused("the part has no pixmap to put it through");
  XFlush(p.display);
  frameCounters().copiedPixels += static_cast<std::uint64_t>(rect.area());
  p.rect = rect;
  p.pictureWidth = width;
  p.pictureHeight = height;
  p.put = put == Put::Whole;
  return true;
}

bool repaintPart(SDL_Window* window) {
  Part& p = part();
  if (!p.put || p.window != window || !p.image || !p.gc) return false;
  // A part past the wire is whole in its pixmap: a copy on the server shows it again.
  if (p.pixmap && pastTheWire(p.rect)) {
    copyFromPixmap(p, p.rect);
    XFlush(p.display);
    return true;
  }
  const Put put = putAreas(p, p.rect, {p.rect});
  XFlush(p.display);
  if (put == Put::Stopped) p.put = false;
  return put != Put::Refused;
}

void forgetPart() {
  Part& p = part();
  if (p.window || p.image || !p.pixels.empty()) release(p);
}

}  // namespace host::gpu::gl
