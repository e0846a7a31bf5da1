// A start that ends early under a Wayland compositor leaves the compositor as
// it was: the game started outside its data folder, with a pack missing or
// cut short, or ended by SIGTERM at moments of its first second and a half,
// each in a headless sway of its own (the moments counted from the game's
// handler of the signal). The game's window goes with nothing of
// its own still asked of the compositor (an activation answered after the
// window went has crashed sway), and sway still runs and answers afterwards.
// A failed start shows its box where the desktop can show one (SDL shows it
// through zenity there); the test closes it, as a player would, and the game
// ends with status 1. A script error at the start, with the player's
// keyboard on the game's window, shows its two boxes in turn (the script's
// status, then the framework's error); each is closed as it comes, and the
// game's window goes with no activation asked for it (SDL raises the window
// that had the keyboard after each box, which once took sway down as the
// window went).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "showcase/wayland_server.h"
#include "support/game_run.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The data folder a case starts the game in.
enum class Data { None, WithoutScripts, TexturesCutShort, Whole };

struct Case {
  const char* name;
  Data data;
  int termAfterMs;  // SIGTERM that long after the start; -1: none
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Makes `dir`/data as the case asks; false when it cannot be made.
bool prepareData(const rktest::TempDir& dir, Data data) {
  std::error_code error;
  const std::string folder = dir.file("data");
  fsys::create_directories(dir.file("home"));
  fsys::create_directories(dir.file("run"));
  if (data == Data::None) return fsys::create_directories(folder, error);
  fsys::copy(std::string(RK_BINARY_DIR) + "/data", folder, fsys::copy_options::recursive, error);
  if (error) return false;
  if (data == Data::WithoutScripts) return fsys::remove(folder + "/script.pkp", error);
  if (data == Data::TexturesCutShort) {
    const std::string textures = folder + "/textures.pkp";
    fsys::resize_file(textures, fsys::file_size(textures) / 2, error);
    return !error;
  }
  return true;
}

// Starts the game prepared in `dir` on the compositor, in a small window.
// zenity reads its arguments in the locale's encoding: a desktop's session
// gives a UTF-8 one.
pid_t startOnCompositor(const rktest::TempDir& dir, const showcase::WaylandServer& compositor) {
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  return showcase::startGameWindow(
      dir, "", {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + compositor.socket(), "LANG=C.UTF-8"});
}

// The windows of the compositor's tree whose title or app id is `text`.
bool treeHolds(const showcase::WaylandServer& compositor, const std::string& text) {
  const std::string tree = compositor.tree();
  return tree.find("\"name\": \"" + text + "\"") != std::string::npos ||
         tree.find("\"app_id\": \"" + text + "\"") != std::string::npos;
}

// Whether the process `pid` runs the game and catches `signal` (the game's
// handler is in place). Until its exec the forked child is the test's copy,
// with the test's handlers.
bool gameCatches(pid_t pid, int signal) {
  std::error_code error;
  const fsys::path program = fsys::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || !fsys::equivalent(program, std::string(RK_BINARY_DIR) + "/quorvandel", error)) return false;
  const std::string status = rktest::readBytes("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

class WaylandFailedStart : public ::testing::TestWithParam<Case> {};

TEST_P(WaylandFailedStart, LeavesTheCompositorRunning) {
  if (showcase::findOnPath("sway").empty() || showcase::findOnPath("swaymsg").empty() ||
      showcase::findOnPath("grim").empty())
    GTEST_SKIP() << "no sway, swaymsg or grim on PATH";
  const Case& c = GetParam();
  showcase::WaylandServer compositor(640, 480);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  rktest::TempDir dir;
  ASSERT_TRUE(prepareData(dir, c.data));
  const pid_t pid = startOnCompositor(dir, compositor);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };

  const bool boxes = !showcase::findOnPath("zenity").empty();
  if (c.termAfterMs >= 0) {
    // A signal before the game's handler is in place ends it as any
    // program's start; the moments are counted from the handler.
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(60), [&] { return gameCatches(pid, SIGTERM); }))
        << "the game never took SIGTERM\n" << errors();
    // The moment is the case's own: a signal comes whenever it comes.
    std::this_thread::sleep_for(milliseconds(c.termAfterMs));
    kill(pid, SIGTERM);
  } else if (boxes) {
    // The failed start's box, shown by zenity: the player closes it.
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(90), [&] { return treeHolds(compositor, "zenity"); }))
        << "no box came\n" << errors() << compositor.log();
    ASSERT_EQ(compositor.command("[app_id=zenity] kill"), 0);
  }
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(90));
  killer.pid = -1;
  ASSERT_FALSE(run.timedOut) << "the game did not end\n" << run.errors;
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.errors;
  if (c.termAfterMs < 0) {
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
  }

  // A request of the compositor's own makes it take every one the game sent
  // before it ended; then it must still be there.
  compositor.tree();
  EXPECT_TRUE(compositor.running()) << "the compositor ended: " << compositor.howItEnded() << "\n"
                                    << compositor.log() << "\nthe game said:\n" << run.errors;
  EXPECT_FALSE(compositor.tree().empty()) << "the compositor does not answer";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WaylandFailedStart,
    ::testing::Values(Case{"OutsideTheDataFolder", Data::None, -1}, Case{"ScriptPackMissing", Data::WithoutScripts, -1},
                      Case{"TexturePackCutShort", Data::TexturesCutShort, -1},
                      Case{"TermAt0ms", Data::Whole, 0}, Case{"TermAt200ms", Data::Whole, 200},
                      Case{"TermAt400ms", Data::Whole, 400}, Case{"TermAt700ms", Data::Whole, 700},
                      Case{"TermAt1000ms", Data::Whole, 1000}, Case{"TermAt1500ms", Data::Whole, 1500}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The game's autoexec for the script error: frames run (the window shows a
// picture, and the compositor gives it the keyboard) until the test's word
// comes in fail.txt, then the script fails.
constexpr char kFailingAutoexec[] = R"(
function main()
  while true do
    local word = io.open("fail.txt")
    if word then word:close() break end
    coroutine.yield()
  end
  coroutine.yield()
  error("the start failed")
end
entryCoRoutine("main")
)";

TEST(WaylandScriptError, BothBoxesClosedInTurnLeaveTheCompositorRunning) {
  for (const char* program : {"sway", "swaymsg", "grim", "zenity", "wtype"})
    if (showcase::findOnPath(program).empty()) GTEST_SKIP() << "no " << program << " on PATH";
  showcase::WaylandServer compositor(640, 480);
  ASSERT_FALSE(compositor.socket().empty()) << "sway did not start: " << compositor.log();
  // The player's keyboard, in the seat before the game comes.
  const pid_t keyboard = rktest::startProgram(showcase::wtype(compositor, {"-p", "F20", "-s", "100000000"}));
  ASSERT_GT(keyboard, 0);
  showcase::GameKiller keyboardKiller{keyboard};
  ASSERT_TRUE(rktest::waitUntil(keyboard, seconds(30), [&] { return showcase::sleeping(keyboard); }))
      << "wtype did not come to its sleep";

  rktest::TempDir dir;
  ASSERT_TRUE(prepareData(dir, Data::Whole));
  const std::string folder = dir.file("data");
  ASSERT_TRUE(rktest::writePack(folder + "/script.pkp", rktest::gameScripts(kFailingAutoexec)));
  const pid_t pid = startOnCompositor(dir, compositor);
  ASSERT_GT(pid, 0);
  showcase::GameKiller killer{pid};
  auto errors = [&] { return rktest::readBytes(dir.file("stderr.txt")); };

  // The window has the seat's focus, and with it the keyboard.
  ASSERT_TRUE(rktest::waitUntil(pid, seconds(90), [&] {
    return compositor.command("[app_id=quorvandel con_id=__focused__] nop") == 0;
  })) << "the game's window never had the focus\n" << errors() << compositor.log();
  rktest::writeBytes(folder + "/fail.txt", "1");
  // The boxes in turn, each closed by the compositor as the player's close
  // key would: the script's status, then the framework's error.
  for (const char* caption : {u8"実行時エラー", u8"エラー"}) {
    ASSERT_TRUE(rktest::waitUntil(pid, seconds(90), [&] { return treeHolds(compositor, caption); }))
        << "no box " << caption << "\n" << errors() << compositor.log();
    ASSERT_EQ(compositor.command("[app_id=zenity] kill"), 0);
  }
  const rktest::GameRun run = rktest::waitForGame(dir, pid, seconds(90));
  killer.pid = -1;
  ASSERT_FALSE(run.timedOut) << "the game did not end\n" << run.errors;
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
  // The boxes were shown, not written out; the error log has the script's
  // entry, and the scores were saved.
  EXPECT_EQ(run.errors.find(u8"エラー: "), std::string::npos) << run.errors;
  const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
  EXPECT_NE(log.find("rk::script::scriptResume"), std::string::npos) << log;
  EXPECT_GE(rktest::readBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string()).size(), 16u);

  compositor.tree();
  EXPECT_TRUE(compositor.running()) << "the compositor ended: " << compositor.howItEnded() << "\n"
                                    << compositor.log() << "\nthe game said:\n" << run.errors;
  EXPECT_FALSE(compositor.tree().empty()) << "the compositor does not answer";
}

}  // namespace
