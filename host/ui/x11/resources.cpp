// A desktop's resource database (xrdb) holds a few kilobytes, some tens with
// many programs' settings; 256 KiB parses in some 40 ms.
#include "host/ui/x11/resources.h"

#include <X11/Xlibint.h>

#include <cstdlib>
#include <cstring>

namespace host::ui::detail {
namespace {

constexpr std::size_t kResourceBytes = 256 * 1024;

}  // namespace

void boundX11Resources(Display* display) {
  char* text = display ? display->xdefaults : nullptr;
  if (!text || std::strlen(text) <= kResourceBytes) return;
  // Whole lines only: a resource cut in its middle would read as another.
  char* end = text + kResourceBytes;
  while (end > text && end[-1] != '\n') --end;
  *end = '\0';
  // Xlib frees the text with free() as the display closes.
  if (char* kept = static_cast<char*>(realloc(text, static_cast<std::size_t>(end - text) + 1)))
    display->xdefaults = kept;
}

}  // namespace host::ui::detail
