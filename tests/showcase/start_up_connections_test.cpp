// The connections SDL's video opens to a live X server, as the start-up's
// watch looks at them: one closed on purpose (SDL closes its displays when
// its start fails part way; libxcb shuts the socket down as it closes it) is
// no server that went. Needs Xvfb; skipped without it.
#include <gtest/gtest.h>

#include "host/ui/display_loss.h"
#include "showcase/x_server.h"  // Xlib's, after the rest: its macros

namespace {

bool anEnded() {
  host::ui::detail::DisplayServer server = host::ui::detail::DisplayServer::Wayland;
  return host::ui::detail::sdlConnectionEnded(&server) && server == host::ui::detail::DisplayServer::X11;
}

TEST(StartUpConnections, ADisplayClosedOnPurposeIsNoServerThatWent) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  showcase::XServer server(64, 64);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  host::ui::detail::SdlConnections connections(false);
  // Both kept as they open, as SDL's are while its video starts.
  Display* closed = XOpenDisplay(server.display().c_str());
  Display* open = XOpenDisplay(server.display().c_str());
  ASSERT_TRUE(closed && open);
  XCloseDisplay(closed);
  EXPECT_FALSE(anEnded()) << "the server lives";
  XCloseDisplay(open);
  EXPECT_FALSE(anEnded()) << "the server lives";
  connections.startFailed();
}

}  // namespace
