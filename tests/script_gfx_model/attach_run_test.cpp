// The game executable runs a script headless that loads the sample ship
// twice, hangs the second on the first one's engine frame, moves both, lets
// go again and prints the frame positions it reads at each step; the run
// ends cleanly with nothing in its error log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/game_run.h"
#include "support/sample_ship.h"

namespace {

namespace fsys = std::filesystem;

// The ship's engine frame sits 2 behind the ship (-z). The take is held at
// its start, where the ship's frame is unturned.
constexpr char kAutoexec[] = R"(
local function place(model, x, y, z) model:setPosition(x, y, z) model:calcTransformation() end
local function report(label, model, frame)
  local m = createMatrix()
  local found, x, y, z = model:getFramePosAndRot(frame, m)
  local cfound, cx, cy, cz = model:mulFrameMtxCoord(0, 0, 0, frame, m)
  local same = found == cfound and x == cx and y == cy and z == cz
  print(string.format('%s %s %g %g %g %s', label, tostring(found), x + 0, y + 0, z + 0, tostring(same)))
end
function main()
  local ship, pod = createModel(), createModel()
  ship:load('model/ship/ship.mdl') pod:load('model/ship/ship.mdl')
  local frames = 0
  while not (ship:isReady() and pod:isReady()) and frames < 600 do
    frames = frames + 1
    coroutine.yield()
  end
  for _, m in ipairs({ship, pod}) do m:setNowAnimeTime(0) m:setStopAnime() m:setVisible(true) end
  coroutine.yield()
  place(ship, 1, 2, 3)
  report('ship', ship, nil)
  report('ship.engine', ship, 'engine')
  local id = createMatrix() id:identity()
  print('attached ' .. tostring(ship:attach(pod, 'engine', id)))
  report('pod', pod, nil)
  place(ship, 4, 0, 0)
  place(pod, 0, 1, 0)
  coroutine.yield()
  report('moved.pod', pod, nil)
  report('moved.pod.engine', pod, 'engine')
  pod:detach()
  report('free.pod', pod, nil)
  report('free.pod.engine', pod, 'engine')
  exitGame()
end
entryCoRoutine('main')
)";

TEST(AttachRun, TheGameHangsAModelOnTheSampleShipsFrameAndPrintsHandWorkedPositions) {
  ASSERT_TRUE(fsys::exists(rktest::gameExecutable())) << rktest::gameExecutable();
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kAutoexec));
  ASSERT_NO_FATAL_FAILURE(rktest::writeSampleShip(dir));
  const rktest::GameRun run = rktest::runGame(dir);
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut) << "the game did not end";
  ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  // ship at (1, 2, 3), engine 2 behind; the pod on the engine; the ship moved
  // to (4, 0, 0) and the pod by (0, 1, 0) on the frame; the pod free again.
  EXPECT_EQ(run.output,
            "ship true 1 2 3 true\n"
            "ship.engine true 1 2 1 true\n"
            "attached true\n"
            "pod true 1 2 1 true\n"
            "moved.pod true 4 1 -2 true\n"
            "moved.pod.engine true 4 1 -4 true\n"
            "free.pod true 0 1 0 true\n"
            "free.pod.engine true 0 1 -2 true\n");
  const fsys::path errorLog = rktest::gameErrorLog(dir);
  EXPECT_FALSE(fsys::exists(errorLog)) << rktest::readBytes(errorLog.string());
}

}  // namespace
