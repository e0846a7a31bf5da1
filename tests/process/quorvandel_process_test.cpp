// The game executable as a process, headless under SDL's offscreen driver, in a
// data folder whose script pack holds the autoexec script of each test: it
// starts and ends cleanly, its autoexec ends it through exitGame after the
// right number of frames, and a second copy exits at once with -1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fs/rk_compressed_container.h"
#include "host/ui.h"
#include "host/ui/session_bus.h"
#include "qv21_resource.h"
#include "support/game_run.h"
#include "support/game_scripts.h"
#include "support/env_guard.h"
#include "support/error_log_capture.h"
#include "support/given_time.h"
#include "support/script_pack.h"
#include "support/session_buses.h"
#include "support/shader_pack.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;

const std::string kExecutable = std::string(RK_BINARY_DIR) + "/quorvandel";

// Waits for the next frame forever, as the sample data's autoexec does.
constexpr char kIdleAutoexec[] = "function main() while true do coroutine.yield() end end entryCoRoutine('main')";

// Marks its first frame in "started.txt", waits until "release.txt" exists,
// then counts its frames into "frames.txt" every frame and calls exitGame in
// the 30th. A frame run after that would raise the count.
constexpr char kCountingAutoexec[] = R"(
local function touch(name, text)
  local file = io.open(name, "w")
  file:write(text)
  file:close()
end
function main()
  touch("started.txt", "1")
  while not io.open("release.txt", "r") do coroutine.yield() end
  local frames = 0
  while true do
    frames = frames + 1
    touch("frames.txt", tostring(frames))
    if frames == 30 then exitGame() end
    coroutine.yield()
  end
end
entryCoRoutine("main")
)";

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fsys::exists(kExecutable)) << kExecutable;
    fsys::create_directories(runtime());
    fsys::create_directories(dataHome());
    writeDataFolder(kIdleAutoexec);
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string runtime() const { return dir_.file("run"); }
  std::string dataHome() const { return dir_.file("home"); }
  // The save folder the game makes when it boots.
  fsys::path saveFolder() const { return fsys::path(dataHome()) / fsys::u8path(u8"装甲機兵クォルヴァンデル体験版"); }
  // The device's shader pack and the two packs the game's boot loads: the
  // scripts (the test's autoexec beside the game's preloaded modules from the
  // data sources) and the textures the build made.
  void writeDataFolder(const std::string& autoexec) {
    ASSERT_TRUE(rktest::writeShaderPack(dir_.file("shaders.pkp")));
    ASSERT_TRUE(rktest::writePack(dir_.file("script.pkp"), rktest::gameScripts(autoexec)));
    ASSERT_TRUE(rktest::copyGameTextures(dir_.path()));
  }

  // Starts a copy of the game in the data folder (the test's own unless one is
  // given); the first one started is pid_.
  pid_t start(const std::string& dataFolder = "") {
    const std::string folder = dataFolder.empty() ? dir_.path() : dataFolder;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(90);
      // Message boxes of a headless run go to standard error.
      const int err = open(dir_.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) dup2(err, 2);
      const std::string home = home_.empty() ? dir_.path() : home_;
      const std::string dataHome = home_.empty() ? this->dataHome() : home_;
      std::vector<std::string> env = {video_, "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + runtime(),
                                      "XDG_DATA_HOME=" + dataHome, "HOME=" + home};
      env.insert(env.end(), extra_.begin(), extra_.end());
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(kExecutable.c_str()), nullptr};
      execve(kExecutable.c_str(), argv, envp.data());
      _exit(91);
    }
    EXPECT_GT(pid, 0);
    if (pid > 0) pids_.push_back(pid);
    if (pid_ < 0) pid_ = pid;
    return pid;
  }
  // The exit code, or -1 when the process did not end within the time the
  // machine gave it (see support/given_time.h).
  int waitForExit(pid_t pid, std::chrono::seconds limit) {
    const rktest::ProgramEnd end = rktest::waitForProgramEnd(pid, limit);
    waited_ = "the machine gave it " + std::to_string(end.given.count()) + " ms of " +
              std::to_string(end.wall.count()) + " ms on the clock";
    if (!end.ended) return -1;
    pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
    return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 128 + WTERMSIG(end.status);
  }
  int waitForExit(std::chrono::seconds limit) { return waitForExit(pid_, limit); }

  rktest::TempDir dir_;
  // This process takes the game's lock in the game's runtime folder (as a
  // first copy); later tests get the folder they had.
  rktest::EnvGuard runtimeFolder_{"XDG_RUNTIME_DIR", dir_.file("run").c_str()};
  std::string home_;  // when set: the home and data folder of the game's environment
  std::string video_ = "SDL_VIDEODRIVER=offscreen";  // how the game finds its display
  std::vector<std::string> extra_;  // more variables of the game's environment
  std::string waited_;              // how the last wait for an end went
  pid_t pid_ = -1;
  std::vector<pid_t> pids_;  // started and not yet reaped
};

TEST_F(GameProcess, StartsHeadlessAndEndsCleanlyWhenAskedToTerminate) {
  start();
  // The save folder appears when the game has booted and the loop is about to run.
  ASSERT_TRUE(rktest::waitForFile(saveFolder(), std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);  // arrives as a close of the window
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_FALSE(fsys::exists(saveFolder() / "error_log.txt"));
  // The shut-down saved the settings and the high scores.
  const std::string config = rktest::readBytes((saveFolder() / "config.dat").string());
  EXPECT_NE(config.find("WINDOW_MODE = TRUE\r\nSCREEN_SIZE = (1280,720)\r\n"), std::string::npos);
  const std::string scores = rktest::readBytes((saveFolder() / "score_data.sca").string());
  ASSERT_GE(scores.size(), 16u);
  EXPECT_EQ(scores.substr(0, 4), std::string("\x78\0\0\0", 4));  // 120 bytes of records
}

TEST_F(GameProcess, AutoexecEndsTheGameAfterItsFramesWhileASecondCopyExitsAtOnce) {
  writeDataFolder(kCountingAutoexec);
  start();
  ASSERT_TRUE(rktest::waitForFile(dir_.file("started.txt"), std::chrono::seconds(20)));

  const pid_t second = start();
  EXPECT_EQ(waitForExit(second, std::chrono::seconds(10)), 1) << waited_;
  EXPECT_FALSE(fsys::exists(dir_.file("frames.txt")));  // the first copy still waits

  rktest::writeBytes(dir_.file("release.txt"), "go");
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_EQ(rktest::readBytes(dir_.file("frames.txt")), "30");
  EXPECT_FALSE(fsys::exists(saveFolder() / "error_log.txt"));
}

// Every script sees the game libraries' functions and the preloaded modules'
// globals from its first line.
TEST_F(GameProcess, ScriptsStartWithTheGameLibrariesAndThePreloadedModules) {
  writeDataFolder(R"(
local expected = {
  "createActorBody", "createGameStatusUnit", "createGameStatusShiledGauge", "createGameConfig", "getGameManager",
  "getCameraNoBackground", "getCameraNoMap", "getCameraNoActor", "getCameraNoActorEffect", "getCameraNoEffect",
  "getCameraNoDebMap", "getCameraNoStatusDispolay", "getCameraNoMenuUnder", "getCameraNoWeaponModelSelect",
  "getCameraNoContinue", "getCameraNoWeaponSelect", "getCameraNoWeaponSelectDEMO",
  "getCameraNoWeaponSelectPowerParam", "getCameraNoWarning", "getCameraNoMapEffect", "getCameraNoRanking",
  "getCameraNoLogo", "getCameraNoGameOver", "getCameraNoWipeEffect", "getCameraNoTopEffect",
  "getCameraNoGameWipe", "getCameraNoStageName", "calcHpFromDamageReloadTime", "getScoreRanking", "getNowRank",
  "insertRankIn",
}
function main()
  local missing = {}
  for _, name in ipairs(expected) do
    if type(_G[name]) ~= "function" then missing[#missing + 1] = name end
  end
  for _, name in ipairs({"clamp", "waitFrames", "dprint", "nextStage", "cameraBit", "degToRad"}) do
    if type(_G[name]) ~= "function" then missing[#missing + 1] = name end
  end
  if CAMERA.ACTOR ~= 2 or CAMERA.STATUS ~= 6 or TASK_PRIORITY.PHYSICS ~= 7 or ACTOR_KIND.ENEMY ~= 2 then
    missing[#missing + 1] = "module constants"
  end
  local enemy = EnemyBase.new(createActorBody(1, 0), 3, 0.5)
  if not enemy:hit(1) or enemy:hit(1) or enemy.body:getHp() ~= 2 then missing[#missing + 1] = "EnemyBase" end
  local name, score = getScoreRanking(1)
  if score ~= 40000 or getNowRank(40001) ~= 1 then missing[#missing + 1] = "high scores" end
  local file = io.open("libs.txt", "w")
  file:write(#missing == 0 and "ok" or table.concat(missing, " "))
  file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)");
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_EQ(rktest::readBytes(dir_.file("libs.txt")), "ok");
  EXPECT_FALSE(fsys::exists(saveFolder() / "error_log.txt"))
      << rktest::readBytes((saveFolder() / "error_log.txt").string());
}

// The data folder the build makes: its autoexec loads the sound group and
// starts the music, and the game runs until it is closed.
TEST_F(GameProcess, TheBuiltDataFolderBootsAndRunsUntilClosed) {
  start(std::string(RK_BINARY_DIR) + "/data");
  ASSERT_TRUE(rktest::waitForFile(saveFolder(), std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(waitForExit(std::chrono::seconds(0)), -1) << "still running";
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_FALSE(fsys::exists(saveFolder() / "error_log.txt"))
      << rktest::readBytes((saveFolder() / "error_log.txt").string());
}

// A home and data folder whose path has no CP932 form is used as any other:
// the game boots, is closed, keeps its settings and scores there and says
// nothing; nothing goes to the file-system root or to its current folder.
TEST_F(GameProcess, AFolderWithoutACp932NameIsUsedAsAnyOther) {
  home_ = dir_.file("Jos\xC3\xA9");  // UTF-8 "é" has no CP932 form
  const fsys::path folder = fsys::path(home_) / fsys::u8path(u8"装甲機兵クォルヴァンデル体験版");
  const bool rootConfigBefore = fsys::exists("/config.dat");
  start();
  ASSERT_TRUE(rktest::waitForFile(folder, std::chrono::seconds(20)));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_NE(rktest::readBytes((folder / "config.dat").string()).find("WINDOW_MODE"), std::string::npos);
  EXPECT_GE(rktest::readBytes((folder / "score_data.sca").string()).size(), 16u);
  EXPECT_EQ(rktest::readBytes(dir_.file("stderr.txt")), "") << "no box";
  if (!rootConfigBefore) {
    EXPECT_FALSE(fsys::exists("/config.dat"));
  }
  EXPECT_FALSE(fsys::exists(dir_.file("config.dat")));
  EXPECT_FALSE(fsys::exists(dir_.file("error_log.txt")));
}

// Prints through the display-list font and measures with the initial font for
// ten frames, then writes the measure and the names of the game fonts in the
// device context's adapter slots, and ends.
constexpr char kPrintingAutoexec[] = R"(
function main()
  gfxSetLocate2D(1, 1)
  gfxPrintf2D("SCORE 0123 あいう")
  local initial = createInitialFont()
  local width, height = initial:calcSize("ＡＢ")
  for frame = 1, 10 do coroutine.yield() end
  local file = io.open("fonts.txt", "w")
  file:write(width .. " " .. height .. " " .. getSystemFontAdapter():getFontName() .. ", " ..
             getUserFontAdapter():getFontName())
  file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

// The boot installs the game's fonts from the texture pack; text is drawn
// through them for some frames and the game ends without a complaint.
TEST_F(GameProcess, TheGameFontsDrawFromTheTexturePack) {
  writeDataFolder(kPrintingAutoexec);
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_EQ(rktest::readBytes(dir_.file("fonts.txt")), "64 32 sys org font, org font");
  EXPECT_FALSE(fsys::exists(saveFolder() / "error_log.txt"))
      << rktest::readBytes((saveFolder() / "error_log.txt").string());
}

// Without the font pages each missing page is reported once; the fonts draw
// nothing, and the game runs its frames and ends normally.
TEST_F(GameProcess, MissingFontPagesAreReportedAndTheGameGoesOn) {
  writeDataFolder(kPrintingAutoexec);
  ASSERT_TRUE(rktest::writePack(dir_.file("textures.pkp"), {}));
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
  EXPECT_EQ(rktest::readBytes(dir_.file("fonts.txt")), "64 32 sys org font, org font");
  const std::string log = rktest::readBytes((saveFolder() / "error_log.txt").string());
  EXPECT_EQ(rktest::countOf(log, "rk::gfx::RkTextureManager::loadTexture\r\n"), 27u) << log;
  for (const char* page : {"font01", "kanji03_02", "initialfont"})
    EXPECT_EQ(rktest::countOf(log, std::string("loadTexture\r\ntextures/") + page + ".dds\r\n"), 1u) << page;
}

TEST_F(GameProcess, MissingScriptPackEndsTheGameWithAnErrorInTheLog) {
  fsys::remove(dir_.file("script.pkp"));
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 1) << waited_;  // a failure, for whoever started the game
  EXPECT_NE(rktest::readBytes((saveFolder() / "error_log.txt").string()).find("script.pkp"), std::string::npos);
}

// A script pack cut short ends the game as a missing one does; the log and
// the box (on standard error without a display) name the pack and its fault,
// and the saves from an earlier run stay as they were.
TEST_F(GameProcess, ACutScriptPackIsNamedWithItsFaultAndTheSavesStay) {
  const std::string pack = rktest::readBytes(dir_.file("script.pkp"));
  ASSERT_GT(pack.size(), 100u);
  rktest::writeBytes(dir_.file("script.pkp"), pack.substr(0, pack.size() / 2));
  const std::string saved = "earlier run's settings\r\n";
  rktest::writeBytes((saveFolder() / "config.dat").string(), saved);
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 1) << waited_;
  const std::string fault = "script.pkp: truncated: header says ";
  const std::string log = rktest::readBytes((saveFolder() / "error_log.txt").string());
  EXPECT_NE(log.find("rk::fs::FileManager::loadThread\r\n" + fault), std::string::npos) << log;
  const std::string said = rktest::readBytes(dir_.file("stderr.txt"));
  EXPECT_NE(said.find(u8"ファイルロードエラー\n" + fault), std::string::npos) << said;
  EXPECT_EQ(rktest::readBytes((saveFolder() / "config.dat").string()), saved);
}

// A script, shader or texture pack whose directory lost names to damage that
// leaves every record readable ends the game as a missing file does: status 1, and
// the box names the file, the pack and what is wrong with its directory. A
// record whose offset and size were zeroed is no entry of no bytes: the file
// is not found, rather than loaded empty (a script error, a failed pipeline).
TEST_F(GameProcess, AFileLostToADamagedDirectoryNamesThePack) {
  auto contentOf = [this](const std::string& pack) {
    std::vector<std::uint8_t> content;
    const std::string file = rktest::readBytes(dir_.file(pack));
    EXPECT_TRUE(rk::fs::inflateContainer(file.data(), file.size(), content)) << pack;
    return content;
  };
  const std::vector<std::uint8_t> scripts = contentOf("script.pkp"), shaders = contentOf("shaders.pkp"),
                                  textures = contentOf("textures.pkp");
  auto zeroed = [](std::vector<std::uint8_t> b, std::size_t from, std::size_t to) {
    std::fill(b.begin() + from, b.begin() + to, 0);
    return b;
  };
  // Where the record of the entry numbered `number` (from 1) starts, and its name.
  auto record = [](const std::vector<std::uint8_t>& b, int number) {
    auto nameAt = [&b](std::size_t at) { return std::string(reinterpret_cast<const char*>(&b[at + 8])); };
    std::size_t at = 16;
    for (int i = 1; i < number; ++i) at = (at + 8 + nameAt(at).size() + 1 + 15) & ~std::size_t(15);
    return std::make_pair(at, nameAt(at));
  };
  // The number of the entry of that name.
  auto numberOf = [&record](const std::vector<std::uint8_t>& b, const std::string& name) {
    const int count = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
    for (int number = 1; number <= count; ++number)
      if (record(b, number).second == name) return number;
    return 0;
  };
  const int fontPage = numberOf(textures, "textures/font01.dds");
  ASSERT_GT(fontPage, 0) << "the build's texture pack holds the font's first page";
  // The record's offset and size zeroed: the fault the file not found is told.
  auto placeLost = [&](const std::string& pack, const std::vector<std::uint8_t>& b, int number) {
    const auto [at, name] = record(b, number);
    return pack + ": entry " + std::to_string(number) + " \"" + name +
           "\": data at 0 lies inside the directory, before the end of its own record at " +
           std::to_string(at + 8 + name.size() + 1);
  };
  const struct {
    const char* what;
    const char* pack;
    std::vector<std::uint8_t> content;
    std::string lost;   // the file not found; empty: any
    std::string fault;  // told beside it
    bool setupLogs;     // whether the pack's setup logs the fault itself
  } cases[] = {
      {"count zeroed", "script.pkp", zeroed(scripts, 0, 4), "", "script.pkp: bytes 16 to ", false},
      {"first record replaced by zeros", "script.pkp", zeroed(scripts, 16, 32), "",
       "script.pkp: entry 1 \"\": data at 0 lies inside the directory, before the end of its own record at 25",
       true},
      {"a module's offset and size zeroed", "script.pkp",
       zeroed(scripts, record(scripts, 2).first, record(scripts, 2).first + 8), record(scripts, 2).second,
       placeLost("script.pkp", scripts, 2), true},
      {"a shader's offset and size zeroed", "shaders.pkp", zeroed(shaders, 16, 24), record(shaders, 1).second,
       placeLost("shaders.pkp", shaders, 1), true},
      // The game draws all its text with the font's pages: without one it
      // cannot be played, unlike a pack that never held them.
      {"a font page's offset and size zeroed", "textures.pkp",
       zeroed(textures, record(textures, fontPage).first, record(textures, fontPage).first + 8),
       "textures/font01.dds", placeLost("textures.pkp", textures, fontPage), true},
  };
  const std::string goodScripts = rktest::readBytes(dir_.file("script.pkp"));
  const std::string goodShaders = rktest::readBytes(dir_.file("shaders.pkp"));
  const std::string goodTextures = rktest::readBytes(dir_.file("textures.pkp"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rktest::writeBytes(dir_.file("script.pkp"), goodScripts);
    rktest::writeBytes(dir_.file("shaders.pkp"), goodShaders);
    rktest::writeBytes(dir_.file("textures.pkp"), goodTextures);
    std::vector<std::uint8_t> damaged;
    ASSERT_EQ(rk::fs::compressContainer(c.content.data(), c.content.size(), damaged), 0);
    rktest::writeBytes(dir_.file(c.pack), std::string(damaged.begin(), damaged.end()));
    rktest::writeBytes(dir_.file("stderr.txt"), "");
    fsys::remove(saveFolder() / "error_log.txt");
    EXPECT_EQ(waitForExit(start(), std::chrono::seconds(20)), 1) << waited_;
    const std::string said = rktest::readBytes(dir_.file("stderr.txt"));
    const std::string notFound = (c.lost.empty() ? "" : u8"「" + c.lost) + u8"」が見つかりません。";
    const std::size_t box = said.find(notFound);
    ASSERT_NE(box, std::string::npos) << said;
    EXPECT_NE(said.find("\n" + c.fault, box), std::string::npos) << said;
    const std::string log = rktest::readBytes((saveFolder() / "error_log.txt").string());
    EXPECT_NE(log.find("\r\n" + c.fault), std::string::npos) << log;
    if (c.setupLogs) EXPECT_NE(log.find("rk::res::RomPack::setup\r\n" + c.fault), std::string::npos) << log;
    else EXPECT_EQ(log.find("rk::res::RomPack::setup"), std::string::npos) << log;
  }
}

// A second copy ends at once with a failure, and says why on standard error.
TEST_F(GameProcess, SecondCopySaysTheGameIsRunningAndEndsWithAFailure) {
  // This test process plays the first copy: it holds the game's lock.
  ASSERT_TRUE(host::ui::acquireSingleInstanceLock(qv21::kClassName, qv21::kCaption));
  start();
  EXPECT_EQ(waitForExit(std::chrono::seconds(10)), 1) << waited_;
  EXPECT_EQ(rktest::readBytes(dir_.file("stderr.txt")),
            u8"quorvandel: the game is already running (装甲機兵クォルヴァンデル): only one copy can run at a "
            u8"time. Go back to that copy, or end it before starting the game again.\n");
  EXPECT_FALSE(fsys::exists(saveFolder()));  // it never booted
}

// Started in a folder without its data, the game shows the box of the first
// pack it cannot find, and then says on standard error where it looked and
// how to start it. Started in its data folder with packs gone, it names them
// as missing from that folder instead. Either way the error log holds the
// failure's one entry: the close of a start that made only some managers adds
// none of its own.
TEST_F(GameProcess, StartedWithoutItsDataItSaysWhereItLookedAndHowToStart) {
  const std::string elsewhere = dir_.file("elsewhere");
  fsys::create_directories(elsewhere);
  const std::string data = fsys::canonical(dir_.path()).string();
  struct Case {
    std::string folder;
    const char* gone;  // the pack the case takes from the data folder
    const char* box;   // the pack the box names
    std::string told;  // what standard error says after the box
  } cases[] = {
      {elsewhere, nullptr, "shaders.pkp",
       "quorvandel: the game looked for its data in " + fsys::canonical(elsewhere).string() +
           " (the folder it was started in) and found no shaders.pkp, script.pkp, textures.pkp.\n"
           "quorvandel: start it in its data folder (build-release/data after scripts/run), or start it with "
           "scripts/run.\n"},
      {dir_.path(), "script.pkp", "script.pkp",
       "quorvandel: script.pkp is missing from the data folder " + data +
           " (the folder it was started in, which holds the game's other packs): put it back, or build the data "
           "folder again (scripts/run does).\n"},
      {dir_.path(), "textures.pkp", "script.pkp",
       "quorvandel: script.pkp and textures.pkp are missing from the data folder " + data +
           " (the folder it was started in, which holds the game's other pack): put them back, or build the data "
           "folder again (scripts/run does).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + (c.gone ? std::string(" without ") + c.gone : ""));
    if (c.gone) fsys::remove(dir_.file(c.gone));
    rktest::writeBytes(dir_.file("stderr.txt"), "");
    fsys::remove(saveFolder() / "error_log.txt");
    EXPECT_EQ(waitForExit(start(c.folder), std::chrono::seconds(20)), 1) << waited_;
    const std::string said = rktest::readBytes(dir_.file("stderr.txt"));
    const std::size_t box = said.find(u8"「" + std::string(c.box) + u8"」が見つかりません。");
    ASSERT_NE(box, std::string::npos) << said;
    EXPECT_NE(said.find(c.told, box), std::string::npos) << said;
    if (c.gone) {
      EXPECT_EQ(said.find("start it in its data folder"), std::string::npos) << said;
    }
    const std::string log = rktest::readBytes((saveFolder() / "error_log.txt").string());
    const std::vector<std::string> entries = rktest::errorLogTexts(log);
    ASSERT_EQ(entries.size(), 1u) << rktest::foldLineEnds(log);
    EXPECT_EQ(entries[0].rfind("HRESULT of 0x80070005\n", 0), 0u) << entries[0];
    EXPECT_NE(entries[0].find(c.box), std::string::npos) << entries[0];
  }
}

// An X display number no server has.
std::string unusedDisplay() {
  int number = 4711;
  while (fsys::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  return ":" + std::to_string(number);
}

// With a display that cannot be opened and no headless driver asked for, the
// game does not run on unseen: it ends at once with a failure, saying why on
// standard error (SDL's reason) and in its error log. No session bus either:
// none is launched for it (a launch forks the game, and under the sanitizers
// the child could wait for good on a lock held at the fork, and the start-up
// with it).
TEST_F(GameProcess, AnUnreachableDisplayEndsTheStartWithTheReason) {
  const std::string display = unusedDisplay();
  video_ = "DISPLAY=" + display;
  start();
  const int code = waitForExit(std::chrono::seconds(10));
  std::printf("the game's start: %s\n", waited_.c_str());
  ASSERT_NE(code, -1) << "the game runs on without a display: " << waited_;
  EXPECT_NE(code, 0);
  const std::string said = rktest::readBytes(dir_.file("stderr.txt"));
  EXPECT_NE(said.find("No display could be opened: "), std::string::npos) << said;
  EXPECT_NE(said.find("DISPLAY=" + display), std::string::npos) << said;
  const std::string log = rktest::readBytes((saveFolder() / "error_log.txt").string());
  EXPECT_NE(log.find("No display could be opened"), std::string::npos) << log;
}

// The game uses the session bus the user has and never one launched for it:
// with none where libdbus looks, the address it is left names none (an X
// display named, where libdbus would launch one); of one given it keeps the
// entry that answers, and goes on without a bus where none does, saying so
// once for one that takes the connection and does not answer, and for an
// address libdbus would refuse.
TEST_F(GameProcess, UsesTheUsersSessionBusWhenItAnswersAndNeverALaunchedOne) {
  writeDataFolder(R"(
function main()
  local file = io.open("bus.txt", "w")
  file:write(os.getenv("DBUS_SESSION_BUS_ADDRESS") or "unset")
  file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)");
  using Manner = rktest::FakeSessionBus::Manner;
  const std::string given = "unix:path=" + dir_.file("no-bus-here");
  const rktest::FakeSessionBus neverTaken(dir_.file("never-taken"), {});
  const rktest::FakeSessionBus silent(dir_.file("silent"), {Manner::Silent});
  // A bus at a path one byte past the most libdbus connects to.
  ASSERT_LT(dir_.path().size(), 98u) << dir_.path();
  const rktest::FakeSessionBus tooLong(dir_.file(std::string(100 - dir_.path().size() - 1, 'p')), {Manner::Answered});
  ASSERT_TRUE(neverTaken.listening() && silent.listening() && tooLong.listening());
  rktest::DbusDaemon running(dir_.file("running-bus")), stopped(dir_.file("stopped-bus")),
      spaced(dir_.file("running bus"));
  const bool daemons = rktest::DbusDaemon::installed();
  if (daemons) {
    ASSERT_TRUE(running.ready() && stopped.ready() && stopped.stop(true) && spaced.ready());
  }
  const struct {
    const char* name;
    std::string address;  // empty: none given
    std::string seen;
    bool said;           // the game said it goes on without the bus
    bool daemon = false;  // needs Debian's dbus-daemon
    std::string silentAt = {};  // the entry the game names; empty: the address
    bool unreadable = false;    // what it says is that D-Bus cannot read it
  } cases[] = {
      {"none", "", host::ui::kNoSessionBus, false},
      {"one given where nothing listens", given, host::ui::kNoSessionBus, false},
      {"a launcher before one that never answers", "autolaunch:;" + silent.address(), host::ui::kNoSessionBus, true,
       false, silent.address()},
      {"one that never takes the connection", neverTaken.address(), host::ui::kNoSessionBus, true},
      {"one that takes it and never answers", silent.address(), host::ui::kNoSessionBus, true},
      {"Debian's, running", running.address(), running.address(), false, true},
      {"Debian's, stopped", stopped.address(), host::ui::kNoSessionBus, true, true},
      {"Debian's after a launcher", "autolaunch:;" + running.address(), running.address(), false, true},
      {"Debian's at a path with a space, escaped", spaced.address(), spaced.address(), false, true},
      // libdbus fails an entry whose path is too long and goes on to the next.
      {"one at a path too long for D-Bus", tooLong.address(), host::ui::kNoSessionBus, false},
      {"Debian's after one at a path too long for D-Bus", tooLong.address() + ";" + running.address(),
       running.address(), false, true},
      // libdbus refuses the address: the game has no bus to keep, and says so.
      {"Debian's at a path with a space, as it is", "unix:path=" + dir_.file("running bus"),
       host::ui::kNoSessionBus, true, true, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.daemon && !daemons) {
      std::printf("skipped without dbus-daemon: %s\n", c.name);
      continue;
    }
    fsys::remove(dir_.file("bus.txt"));
    fsys::remove(dir_.file("stderr.txt"));
    extra_ = {"DISPLAY=" + unusedDisplay()};
    if (!c.address.empty()) extra_.push_back("DBUS_SESSION_BUS_ADDRESS=" + c.address);
    pid_ = -1;
    start();
    EXPECT_EQ(waitForExit(std::chrono::seconds(20)), 0) << waited_;
    EXPECT_EQ(rktest::readBytes(dir_.file("bus.txt")), c.seen);
    const std::string said = rktest::readBytes(dir_.file("stderr.txt"));
    const std::string line = "The session bus at " + (c.silentAt.empty() ? c.address : c.silentAt) +
                             (c.unreadable ? " is given in a form D-Bus cannot read: the game runs without it.\n"
                                           : " did not answer within 2 s: the game runs without it.\n");
    EXPECT_EQ(said.find(line) != std::string::npos, c.said) << said;
    EXPECT_EQ(said.find("The session bus"), said.rfind("The session bus")) << "said once: " << said;
  }
}

}  // namespace
