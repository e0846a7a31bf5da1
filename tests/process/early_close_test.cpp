// SIGTERM while the game starts, before it has read the player's settings and
// scores: from the first line of the game's entry a termination signal is a
// close, the start-up's waits give way to it, and the game ends in order
// (status 0, before any bound of the close watch) without writing over the
// files it never read.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "common/game_config.h"
#include "host/ui.h"
#include "process/stall/stalling_opens.h"
#include "qv21_resource.h"
#include "showcase/game_window.h"
#include "status/score_unit.h"
#include "support/game_ending.h"
#include "support/game_run.h"
#include "support/session_buses.h"

namespace {

namespace fsys = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Manner = rktest::FakeSessionBus::Manner;

constexpr char kIdle[] = "function main() while true do coroutine.yield() end end entryCoRoutine('main')";

// Runs of each moment: the fault this guards against was seen in a few runs
// out of ten.
constexpr int kRunsEach = 4;

struct PlayersFiles {
  std::string config, scores;
  bool operator==(const PlayersFiles& other) const { return config == other.config && scores == other.scores; }
};

// Settings and scores of the player's own, as the game writes them: a save
// of what the game read writes them again byte for byte, and one of the
// defaults does not.
PlayersFiles playersFiles(const rktest::TempDir& dir) {
  GameConfig config;
  config.load(nullptr);
  config.data().total_volume = 0.4f;
  config.data().bgm_volume = 0.7f;
  config.data().se_volume = 0.25f;
  PlayersFiles files;
  for (const char c : config.formatFile()) {
    if (c == '\n') files.config += '\r';
    files.config += c;
  }
  status::ScoreUnit scores;
  scores.load(nullptr);
  scores.insertRankIn(987654, "PLAYER");
  const std::string made = dir.file("made");
  fsys::create_directories(made);
  if (scores.save(made.c_str())) files.scores = rktest::readBytes(made + "/score_data.sca");
  return files;
}

PlayersFiles filesOnDisk(const rktest::TempDir& dir) {
  const fsys::path folder = rktest::gameSaveFolder(dir);
  return {rktest::readBytes((folder / "config.dat").string()), rktest::readBytes((folder / "score_data.sca").string())};
}

// Whether the game runs in process `pid` and handles `signal` (its SigCgt
// mask; before the game replaced it, the process was the test's copy).
bool handles(pid_t pid, int signal) {
  std::error_code error;
  if (!fsys::equivalent("/proc/" + std::to_string(pid) + "/exe", rktest::gameExecutable(), error)) return false;
  std::istringstream status(rktest::readBytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

// The last part of the single-instance lock's path: the game opens it after
// the session bus's probe and before it opens the display.
std::string instanceLockName() {
  const std::string path = host::ui::singleInstanceLockPath(qv21::kClassName, qv21::kCaption);
  return path.substr(path.rfind('/') + 1);
}

enum class Moment {
  FirstLine,       // as soon as the game handles the signal
  BusProbe,        // while the session bus's probe waits on a bus that never answers
  BeforeDisplay,   // between the probe and the display's opening
  FrameworkStart,  // while the framework starts in the window, before the game's boot
};

TEST(EarlyClose, ACloseWhileTheGameStartsEndsInOrderAndLeavesThePlayersFiles) {
  rktest::TempDir made;
  const PlayersFiles players = playersFiles(made);
  ASSERT_FALSE(players.config.empty());
  ASSERT_FALSE(players.scores.empty());
  const struct {
    const char* name;
    Moment moment;
  } cases[] = {
      {"at the first line", Moment::FirstLine},
      {"in the session bus's probe", Moment::BusProbe},
      {"before the display opens", Moment::BeforeDisplay},
      {"while the framework starts", Moment::FrameworkStart},
  };
  for (const auto& c : cases) {
    for (int run = 1; run <= kRunsEach; ++run) {
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
      rktest::TempDir dir;
      ASSERT_TRUE(rktest::prepareGameFolder(dir, kIdle));
      fsys::create_directories(rktest::gameSaveFolder(dir));
      rktest::writeBytes((rktest::gameSaveFolder(dir) / "config.dat").string(), players.config);
      rktest::writeBytes((rktest::gameSaveFolder(dir) / "score_data.sca").string(), players.scores);
      std::optional<rktest::FakeSessionBus> bus;
      rktest::GameRunOptions options;
      if (c.moment == Moment::BusProbe) {
        bus.emplace(dir.file("bus"), std::vector<Manner>{Manner::Silent});
        ASSERT_TRUE(bus->listening());
        options.environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()};
      }
      if (c.moment == Moment::BeforeDisplay) options = rktest::stallingOpens(dir, instanceLockName(), true);
      if (c.moment == Moment::FrameworkStart) options = rktest::stallingOpens(dir, "shaders.pkp", true);

      const pid_t pid = rktest::startGame(dir, options);
      ASSERT_GT(pid, 0);
      showcase::GameKiller killer{pid};
      // As the game starts with them (a sanitized run's window size put in).
      const PlayersFiles before = filesOnDisk(dir);
      bool there = false;
      if (c.moment == Moment::FirstLine)
        there = rktest::waitUntil(pid, seconds(60), [&] { return handles(pid, SIGTERM); }, milliseconds(1));
      if (c.moment == Moment::BusProbe)
        there = rktest::waitUntil(pid, seconds(60), [&] { return bus->authenticating() >= 1; }, milliseconds(1));
      if (c.moment == Moment::BeforeDisplay || c.moment == Moment::FrameworkStart)
        there = rktest::waitForFile(dir.file("stalled"), seconds(60));
      ASSERT_TRUE(there) << "the game never got there";
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      rktest::writeBytes(dir.file("release"), "");

      const rktest::GameRun ended = rktest::waitForGame(dir, pid, seconds(30));
      killer.pid = -1;
      EXPECT_TRUE(rktest::endedInOrder(ended));
      EXPECT_EQ(ended.errors.find("did not answer"), std::string::npos) << "the probe waited out its bound";
      EXPECT_TRUE(filesOnDisk(dir) == before) << "the player's files were written over";
      EXPECT_EQ(rktest::readBytes(rktest::gameErrorLog(dir).string()), "");
    }
  }
}

}  // namespace
