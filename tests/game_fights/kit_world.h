// The stage world the kit's runs share: a test autoexec that defines
// CASE(stage) is put before it; CASE answers the figures the run writes.
#pragma once

namespace stagetest {

// What every case has: the stage's modules, a view (its cameras place the
// range scope's targets), the player at (0, -3), waves without a plan, an
// enemy kind that holds still where it is put, and a HUD that notes its lines.
inline constexpr char kKitWorld[] = R"(
DT = 1 / 60
HUD = {}
Screen = {
  text = function(x, y, text) HUD[#HUD + 1] = text end,
  frame = function() end,
  fill = function() end,
}
COLOUR = COLOUR or {}

function setUp()
  setFixFrame(true)
  for _, m in ipairs({ "guard", "stage_view", "stage_collision", "stage_player", "stage_kit", "stage_bullets",
                       "stage_items", "stage_waves" }) do
    includeModule("script/game/" .. m)
  end
  StageWaves.KINDS.post = { hp = 16, speed = 0, move = "hold", holdZ = -100, stay = 1000, sway = 0, reload = 1000,
                            fire = "none" }
  -- Held for the whole run: collected, the unit would take the status
  -- singleton that the range attack and the pick-ups read with it.
  STATUS_UNIT = createGameStatusUnit()
  local stage = { view = StageView.new() }
  stage.collision = StageCollision.new()
  stage.player = StagePlayer.new(stage.collision)
  stage.waves = StageWaves.new({}, stage.collision)
  stage.player:joinStage(stage)
  stage.player:update(DT, 0, 0, false)
  return stage
end

-- An enemy of the kind that holds still at (x, z).
function post(stage, x, z)
  local e = stage.waves:spawn("post", x, z, #stage.waves.enemies + 1)
  stage.waves.enemies[#stage.waves.enemies + 1] = e
  return e
end

-- One frame: the player flies nowhere, fires while `firing` and holds
-- `buttons`; then the waves, their fire and pick-ups.
function step(stage, firing, buttons)
  stage.player:update(DT, 0, 0, firing, buttons or {})
  stage.waves:update(DT)
  coroutine.yield()
end

function hudLine(prefix)
  HUD = {}
  stage.player.kit:drawHud()
  for _, line in ipairs(HUD) do
    if line:sub(1, #prefix) == prefix then return 1 end
  end
  return 0
end

function finish(figures)
  stage.waves:release()
  stage.player:release()
  stage.collision:release()
  writeFiguresAndExit(figures)
end

function main()
  stage = setUp()
  finish(CASE(stage))
end
entryCoRoutine("main")
)";

}  // namespace stagetest
