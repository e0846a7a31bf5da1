// Reads of property values another client sets, as large as it likes, are
// bounded (host/ui/x11/failed_queries.cpp stands in for XGetWindowProperty in
// this process as in the game): SDL's way of reading a value whole ends with
// its first MiB, a drag's type list with its first 256 types, and a caller
// that reads in pieces still reads all. The resource text a display brings
// from the root (RESOURCE_MANAGER, which Xlib parses in a time that grows
// faster than its size) is cut to its first lines within 256 KiB. Needs Xvfb;
// skipped without it.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "showcase/x_own_window.h"

namespace {

constexpr unsigned long kValueBytes = 1 << 20;
constexpr unsigned long kTypeListItems = 256;

struct Read {
  int format = 0;
  unsigned long items = 0;
  std::vector<unsigned char> bytes;  // as XGetWindowProperty hands them
};

// Reads as SDL reads a whole value: once for nothing, then for what the
// server said is left, again for as long as it says more is left.
Read readWhole(Display* x, Window window, Atom property) {
  Read read;
  unsigned char* value = nullptr;
  unsigned long left = 0;
  int asks = 0;
  long fetch = 0;
  do {
    if (value) XFree(value);
    value = nullptr;
    Atom type = None;
    XGetWindowProperty(x, window, property, 0, fetch, False, AnyPropertyType, &type, &read.format, &read.items,
                       &left, &value);
    fetch += static_cast<long>(left);
  } while (left != 0 && ++asks < 100);
  if (!value) return read;
  const unsigned long size = read.format == 32 ? sizeof(long) : static_cast<unsigned long>(read.format / 8);
  read.bytes.assign(value, value + read.items * size);
  XFree(value);
  return read;
}

class PropertyBounds : public showcase::XOwnWindowTest {
 protected:
  void set(const char* name, Atom type, int format, const void* data, int items) {
    XChangeProperty(x_, own_, XInternAtom(x_, name, False), type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), items);
    XSync(x_, False);
  }
};

TEST_F(PropertyBounds, AWholeReadEndsAtTheBoundAndPiecesReadAll) {
  std::string text(3 * kValueBytes, 'a');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('0' + i % 10);
  set("RKTEST_TEXT", XA_STRING, 8, text.data(), static_cast<int>(text.size()));
  const Atom property = XInternAtom(x_, "RKTEST_TEXT", False);

  const Read whole = readWhole(x_, own_, property);
  ASSERT_EQ(whole.format, 8);
  EXPECT_EQ(whole.items, kValueBytes);
  EXPECT_TRUE(std::string(whole.bytes.begin(), whole.bytes.end()) == text.substr(0, kValueBytes));

  // In pieces within the bound, the server's count of what is left holds.
  std::string pieces;
  for (long offset = 0;; offset += 64 * 1024) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(XGetWindowProperty(x_, own_, property, offset, 64 * 1024, False, XA_STRING, &type, &format, &items,
                                 &left, &value),
              Success);
    pieces.append(reinterpret_cast<const char*>(value), items);
    XFree(value);
    if (left == 0) break;
    ASSERT_EQ(left, text.size() - pieces.size());
  }
  EXPECT_TRUE(pieces == text) << pieces.size() << " bytes read";
}

TEST_F(PropertyBounds, ADragsTypeListEndsWithItsFirstTypes) {
  std::vector<long> atoms(200000);
  for (std::size_t i = 0; i < atoms.size(); ++i) atoms[i] = 0x1F000000 + static_cast<long>(i);
  const std::vector<unsigned char> bytes(4 << 20, 0xA5);
  struct Case {
    const char* name;
    int format;
    const void* data;
    int items;
  };
  for (const Case& c : {Case{"200,000 atoms of 32 bits", 32, atoms.data(), static_cast<int>(atoms.size())},
                        Case{"4 MB of 8 bits", 8, bytes.data(), static_cast<int>(bytes.size())}}) {
    SCOPED_TRACE(c.name);
    set("XdndTypeList", XA_ATOM, c.format, c.data, c.items);
    const Read list = readWhole(x_, own_, XInternAtom(x_, "XdndTypeList", False));
    ASSERT_EQ(list.format, c.format);
    ASSERT_EQ(list.items, kTypeListItems);
    if (c.format == 32)
      EXPECT_EQ(std::memcmp(list.bytes.data(), atoms.data(), kTypeListItems * sizeof(long)), 0);
    else
      EXPECT_EQ(list.bytes, std::vector<unsigned char>(kTypeListItems, 0xA5));
  }
}

TEST_F(PropertyBounds, TheResourceTextADisplayBringsEndsWithItsFirstLines) {
  std::string text = "Xft.dpi: 123\n";
  for (int i = 0; text.size() < (4u << 20); ++i) text += "rktest.line" + std::to_string(i) + ": value\n";
  XChangeProperty(x_, DefaultRootWindow(x_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  XSync(x_, False);

  const showcase::XConnection opened = showcase::openXConnection(server_.display());
  ASSERT_NE(opened.get(), nullptr);
  const std::string kept = XResourceManagerString(opened.get());
  ASSERT_LE(kept.size(), 256u * 1024) << "the whole text is parsed";
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
  const char* dpi = XGetDefault(opened.get(), "Xft", "dpi");
  EXPECT_STREQ(dpi ? dpi : "", "123");
}

}  // namespace
