// The host's headers come first: Xlib's macros (None, Bool, Status) would
// otherwise reach them.
#include "host/gpu/gl/window_part.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/gpu/frame_stats.h"
#include "host/gpu/gl/window_copy.h"
#include "host/ui/x11/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

namespace host::gpu::gl {
namespace {

// The part of the window last put, and what puts it: pixel memory of the
// part's size that an XImage describes, and a graphics context of the window.
struct Part {
  SDL_Window* window = nullptr;
  Display* display = nullptr;
  ::Window xwindow = 0;
  GC gc = nullptr;
  XImage* image = nullptr;  // over `pixels`
  std::vector<std::uint32_t> pixels;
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

void release(Part& p) {
  dropImage(p);
  if (p.gc) XFreeGC(p.display, p.gc);
  p = Part{};
}

bool hostIsLittleEndian() {
  const std::uint32_t one = 1;
  return *reinterpret_cast<const unsigned char*>(&one) == 1;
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

// Puts the image's pixels for `area` (window coordinates, within the part)
// into the window. Xlib splits a large image into requests of bands of rows,
// each from its own destination: one past 32767 would wrap. So an area that
// reaches past it goes whole, from the wire place, in one request (XCB sends
// it as a big request). False when the server takes no request that large.
bool putArea(Part& p, const PixelRect& area) {
  if (area.right <= kLastOnTheWire + 1 && area.bottom <= kLastOnTheWire + 1) {
    XPutImage(p.display, p.xwindow, p.gc, p.image, area.left - p.wire.x, area.top - p.wire.y, area.left, area.top,
              static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
    return true;
  }
  xcb_connection_t* connection = XGetXCBConnection(p.display);
  const std::uint64_t bytes = std::uint64_t{p.pixels.size()} * 4;
  if (bytes + 32 > std::uint64_t{xcb_get_maximum_request_length(connection)} * 4) return false;
  XFlush(p.display);  // the graphics context's creation goes first
  xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(p.xwindow),
                static_cast<xcb_gcontext_t>(XGContextFromGC(p.gc)), static_cast<std::uint16_t>(p.image->width),
                static_cast<std::uint16_t>(p.image->height), static_cast<std::int16_t>(p.wire.x),
                static_cast<std::int16_t>(p.wire.y), 0, static_cast<std::uint8_t>(p.image->depth),
                static_cast<std::uint32_t>(bytes), reinterpret_cast<const std::uint8_t*>(p.pixels.data()));
  xcb_flush(connection);
  return true;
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
    p.put = false;
    if (!makeImage(p, imageWidth, imageHeight, why)) {
      dropImage(p);
      std::vector<std::uint32_t>().swap(p.pixels);
      p.refusedWidth = imageWidth;
      p.refusedHeight = imageHeight;
      return false;
    }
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
  if (!p.gc) p.gc = XCreateGC(p.display, p.xwindow, 0, nullptr);
  std::vector<PixelRect> written;
  const bool pastTheWire = rect.right > kLastOnTheWire + 1 || rect.bottom > kLastOnTheWire + 1;
  if (same && changed && !pastTheWire && copyPictureRects(framebuffer, width, height, target, *changed, &written)) {
    for (const PixelRect& r : written) {
      putArea(p, {rect.left + r.left, rect.top + r.top, rect.left + r.right, rect.top + r.bottom});
      frameCounters().copiedPixels += static_cast<std::uint64_t>(r.area());
    }
    XFlush(p.display);
    return true;
  }
  if (!copyPicture(framebuffer, width, height, target)) {
    p.put = false;
    *why = "the picture could not be read into the window's part";
    return false;
  }
  if (!putArea(p, rect)) {
    p.put = false;
    *why = "the part of the window is past what X's requests carry";
    return false;
  }
  XFlush(p.display);
  frameCounters().copiedPixels += static_cast<std::uint64_t>(rect.area());
  p.rect = rect;
  p.pictureWidth = width;
  p.pictureHeight = height;
  p.put = true;
  return true;
}

bool repaintPart(SDL_Window* window) {
  Part& p = part();
  if (!p.put || p.window != window || !p.image || !p.gc) return false;
  const bool put = putArea(p, p.rect);
  XFlush(p.display);
  return put;
}

void forgetPart() {
  Part& p = part();
  if (p.window || p.image || !p.pixels.empty()) release(p);
}

}  // namespace host::gpu::gl
