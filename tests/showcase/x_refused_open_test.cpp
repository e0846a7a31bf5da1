// An X server that refuses the game (it takes only clients with its cookie,
// which the game lacks) is named with the server's own reason, not with an
// error number Xlib's inner workings left behind ("Resource temporarily
// unavailable"); the reason libxcb writes to standard error stays there too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "showcase/game_window.h"
#include "showcase/x_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// An authority file of one MIT-MAGIC-COOKIE-1 entry for display `number` on
// this host, as xauth writes it.
bool writeAuthority(const std::string& path, const std::string& number) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  const auto field = [](const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
  };
  const std::string cookie = "0123456789abcdef";
  std::ofstream out(path, std::ios::binary);
  out << std::string{'\x01', '\x00'} << field(host) << field(number) << field("MIT-MAGIC-COOKIE-1") << field(cookie);
  return static_cast<bool>(out);
}

TEST(RefusedXOpen, TheMessageNamesTheServersReason) {
  if (showcase::findXvfb().empty()) GTEST_SKIP() << "no Xvfb";
  rktest::TempDir dir;
  // Xvfb reads the file as it starts: any display number's entry makes it
  // ask every client for a cookie.
  ASSERT_TRUE(writeAuthority(dir.file("authority"), "0"));
  showcase::XServer::Options options;
  options.authority = dir.file("authority");
  showcase::XServer server(320, 240, showcase::XServer::Listen::Local, options);
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(showcase::prepareHookedData(dir, ""));
  const pid_t pid = showcase::startGameWindow(dir, server.display(), {"XAUTHORITY=" + dir.file("no-authority")});
  ASSERT_GT(pid, 0);
  const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(20));
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1);
  const std::string named = "X display \"" + server.display() + "\": Authorization required";
  EXPECT_NE(run.errors.find(named), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("Resource temporarily unavailable"), std::string::npos) << run.errors;
  // The server's reason as libxcb wrote it, on a line of its own.
  EXPECT_NE(run.errors.find("Authorization required, but no authorization protocol specified\n"), std::string::npos)
      << run.errors;
}

}  // namespace
