// X queries that fail, or answer in a form their caller does not expect, on a
// live connection, because of what another client did (host/ui/x11/
// failed_queries.cpp stands in for them in this process as in the game): an
// atom that does not exist, a window that went, a property set in 8 or 16
// bits that SDL reads as longs. Each answer can be read as SDL reads it.
// Needs Xvfb; skipped without it.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <malloc.h>

#include <cstring>
#include <string>

#include "showcase/process_window.h"
#include "showcase/x_server.h"

namespace {

TEST(LiveXQueries, FailedOnesAnswerWhatCanBeRead) {
  showcase::XServer server(64, 64);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const showcase::XConnection connection = showcase::openXConnection(server.display());
  ASSERT_TRUE(connection);
  Display* x = connection.get();
  showcase::detail::IgnoredXErrors ignored;
  const Window root = DefaultRootWindow(x);

  // The name of an atom the server does not know is an empty one, which XFree
  // frees (strcmp and strncmp read it).
  char* name = XGetAtomName(x, 0x1FFFFF01);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "");
  XFree(name);

  // A point translated from a window that does not exist stays as given,
  // under no child (SDL reads it as its window's place).
  int toX = -1, toY = -1;
  Window child = 1;
  EXPECT_FALSE(XTranslateCoordinates(x, 0x1FFFFF, root, 12, 34, &toX, &toY, &child));
  EXPECT_EQ(toX, 12);
  EXPECT_EQ(toY, 34);
  EXPECT_EQ(child, static_cast<Window>(None));
}

TEST(LiveXQueries, PropertiesOfFewerBitsCanBeReadAsLongs) {
  showcase::XServer server(64, 64);
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  const showcase::XConnection connection = showcase::openXConnection(server.display());
  ASSERT_TRUE(connection);
  Display* x = connection.get();
  const Window own = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom list = XInternAtom(x, "RKTEST_LIST", False);
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    int format;
    int items;
  };
  for (const Case& c : {Case{8, 11}, Case{16, 5}, Case{32, 1}}) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    XChangeProperty(x, own, list, XA_ATOM, c.format, PropModeReplace, bytes, c.items);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(XGetWindowProperty(x, own, list, 0, 64, False, AnyPropertyType, &type, &format, &items, &after, &value),
              Success);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(format, c.format);
    ASSERT_EQ(items, static_cast<unsigned long>(c.items));
    // The value as Xlib gives it, then room for as many longs, of zeros.
    const std::size_t given = c.format == 32 ? items * sizeof(long) : items * (c.format / 8);
    if (c.format == 32) {
      EXPECT_EQ(*reinterpret_cast<const long*>(value), *reinterpret_cast<const int*>(bytes));
    } else {
      EXPECT_EQ(std::memcmp(value, bytes, given), 0);
    }
    ASSERT_GE(malloc_usable_size(value), items * sizeof(long));
    for (std::size_t i = given; i < items * sizeof(long); ++i) ASSERT_EQ(value[i], 0) << "byte " << i;
    XFree(value);
  }
}

}  // namespace
