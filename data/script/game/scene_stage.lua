-- The stage: the map scrolls, enemy waves come, a mid-boss halfway and the
-- boss at the end, the player flies and shoots. It is cleared when the boss
-- is destroyed; it ends when its time is flown, the player is lost or the
-- player quits from the pause menu, and hands its result to the results
-- screen.
StageScene = {}

-- The stage takes about three minutes when the boss falls in time; its
-- clock runs out well after that.
local STAGE_SECONDS = 240
-- When the bosses come (the waves leave room around them), and how long the
-- warning before each one shows.
local BOSSES = {
  { kind = "midboss", at = 75, index = 100 },
  { kind = "boss", at = 150, index = 101, music = "BGM_BOSS01", final = true },
}
local WARNING_SECONDS = 3
-- After the boss is destroyed the stage goes on this long for its explosion.
local CLEAR_DELAY = 3
local SCROLL_SPEED = 12
local FLIGHT_POINTS = 10     -- per metre flown
local CLEAR_BONUS = 5000
-- Auto-play leaves the stage this long before its time is up, for the
-- results and the way back to the title.
local AUTOPLAY_RESERVE = 1.2

-- The status display lives as long as the game: the status unit keeps plain
-- pointers to what is entered into it, so those stay alive with it.
local status

-- The status camera looks at its plane from this far with this field of
-- view; the display's pieces are placed on that plane by screen pixels.
local STATUS_DISTANCE = 10
local STATUS_FOVY = math.rad(49)
-- The score's nine digits after the HUD's "SCORE" label, each this many
-- pixels wide; the chain timer's gauge under the chain banner.
local SCORE_AT = { left = 128, top = 36, cell = 24 }
local CHAIN_GAUGE_AT = { left = 1040, top = 216, width = 192 }
-- The shield gauge's frame, under its label.
local SHIELD_AT = { left = 32, top = 132, right = 192, bottom = 148 }
-- The score display's digit cells and the gauges are this many units wide.
local DIGIT_UNITS, GAUGE_UNITS = 64, 256

-- A world matrix command on the status model: what follows it is drawn
-- with its model space's origin at screen pixel (left, top), `pixels`
-- pixels to a unit.
local function placeOnStatus(model, left, top, pixels)
  local unit = 2 * STATUS_DISTANCE * math.tan(STATUS_FOVY / 2) / Screen.HEIGHT
  local placement = model:createWorldMatrix()
  placement:setScale(pixels * unit, pixels * unit, 1)
  placement:setPos((left - Screen.WIDTH / 2) * unit, (Screen.HEIGHT / 2 - top) * unit, 0)
  placement:calc()
  return placement
end

local function createStatus()
  if status then return status end
  status = { unit = Guard.call("createGameStatusUnit") }
  if Guard.has("createGameStatusScoreDisplay") then
    status.model = createGfxModel()
    status.model:setRenderCameraBit(cameraBit(CAMERA.STATUS))
    -- The model's commands draw in order: each placement moves what comes
    -- after it (the score's digits, then the chain timer's gauge).
    status.scoreAt = placeOnStatus(status.model, SCORE_AT.left, SCORE_AT.top, SCORE_AT.cell / DIGIT_UNITS)
    status.score = createGameStatusScoreDisplay(status.model)
    Guard.method(status.unit, "entryScoreDisplay", status.score)
    -- Kills in quick succession build a chain on the combo gauge; a finished
    -- chain pays the score display.
    status.gaugeAt = placeOnStatus(status.model, CHAIN_GAUGE_AT.left, CHAIN_GAUGE_AT.top,
                                   CHAIN_GAUGE_AT.width / GAUGE_UNITS)
    status.combo = Guard.call("createGameStatusComboGauge", status.model, TASK_PRIORITY.STATUS)
    Guard.method(status.unit, "entryComboGauge", status.combo)
    Guard.method(status.combo, "entryNotifyComboEndToScoreDisplay", status.score)
    Guard.method(status.combo, "run")
  end
  -- The player's body writes its hit points into the entered shield gauge.
  status.shield = Guard.call("createGameStatusShiledGauge")
  Guard.method(status.shield, "setMaxGauge", StagePlayer.HP)
  Guard.method(status.shield, "setNowGauge", StagePlayer.HP)
  Guard.method(status.unit, "entryShieldGauge", status.shield)
  return status
end

-- The banners across the middle of the screen: WARNING before a boss, the
-- next wave's number, the stage's name.
local function drawBanners(stage)
  if stage.warning > 0 and math.floor(stage.warning * 4) % 2 == 0 then
    Screen.centred(Screen.WIDTH / 2, 320, "WARNING", COLOUR.ALERT)
  end
  if stage.warning == 0 and stage.waves:isAnnouncing() then
    Screen.centred(Screen.WIDTH / 2, 320, string.format("WAVE %d", stage.waves.wave), COLOUR.ALERT)
  end
  local stageName = stage.view:stageNameShown()
  if stageName then
    Screen.centred(Screen.WIDTH / 2, 256, stageName, COLOUR.TITLE)
  end
end

-- While `paused` the banners' texts are left out (the view hides their
-- plate and band): they would show through the pause panel. Their clocks
-- are the stage's, so a banner cut short by the pause shows again for the
-- rest of its time at RESUME.
local function drawHud(stage, paused)
  Screen.begin()
  -- The score display draws the digits; without one the HUD prints them.
  Screen.text(32, 32, stage.status.score and "SCORE" or string.format("SCORE %09d", stage:score()))
  Screen.text(32, 64, string.format("KILLS %d", stage:kills()), COLOUR.DIM)
  local shield = Guard.method(stage.status.shield, "getNowGauge")
  if shield then
    -- Under the kills, in the corner the machine never reaches (at the
    -- bottom it reaches the screen's corners, where a cornered player is).
    Screen.text(32, 96, "SHIELD", COLOUR.DIM)
    Screen.frame(SHIELD_AT.left, SHIELD_AT.top, SHIELD_AT.right, SHIELD_AT.bottom, COLOUR.DIM)
    Screen.fill(SHIELD_AT.left + 2, SHIELD_AT.top + 2,
                SHIELD_AT.left + 2 + (SHIELD_AT.right - SHIELD_AT.left - 4) * clamp(shield / StagePlayer.HP, 0, 1),
                SHIELD_AT.bottom - 2, shield > 0.3 * StagePlayer.HP and COLOUR.CURSOR or COLOUR.ALERT)
  end
  Screen.text(1088, 32, string.format("TIME %02d", math.max(0, math.ceil(STAGE_SECONDS - stage.time))))
  local boss = stage.boss
  if boss and not boss:isDone() then
    Screen.centred(Screen.WIDTH / 2, 32, boss.kind.name, COLOUR.TITLE)
    Screen.frame(340, 72, 940, 84, COLOUR.DIM)
    Screen.fill(342, 74, 342 + 596 * boss:hpShare(), 82, COLOUR.ALERT)
  end
  -- The banners' texts go with their models: not while the view is held.
  if not (paused or stage.view.held) then drawBanners(stage) end
  if stage.player.kit then stage.player.kit:drawHud() end
  if AutoPlay.isActive() then
    Screen.text(1088, 672, "AUTO PLAY", COLOUR.DIM)
  end
  Screen.finish()
end

-- Sounds that the game queued during the last physics step (hits,
-- explosions), played where they happened. The step empties the list
-- before it runs again.
local function playQueuedSounds()
  for i = 0, getEntrySEDataSize() - 1 do
    local name, x, y, z, volume = getEntrySEData(i)
    if name then playOneShotSoundEffect3D(name, x, y, z, volume) end
  end
end

local Stage = Instance.class()

function Stage:init()
  self.time = 0
  self.view = StageView.new()
  self.collision = StageCollision.new()
  self.player = StagePlayer.new(self.collision)
  self.waves = StageWaves.new(StageWaves.STAGE01, self.collision)
  self.player:joinStage(self)
  self.status = createStatus()
  Guard.method(self.status.shield, "setNowGauge", StagePlayer.HP)
  Guard.method(self.status.score, "clear")
  Guard.method(self.status.combo, "setComboZero")
  Guard.method(self.status.unit, "setVisible", true)
  Guard.method(self.status.model, "setVisible", true)
  self.statusCamera = createCamera(CAMERA.STATUS)
  -- The status display's camera looks down +z at its own plane, where the
  -- combo banner slides in on the right.
  self.statusCamera:normalSetup()
  self.statusCamera:setFovy(STATUS_FOVY)
  self.statusCamera:setEye(0, 0, -STATUS_DISTANCE)
  self.statusCamera:setAt(0, 0, 0)
  self.statusCamera:setUp(0, 1, 0)
  self.nextBoss, self.warned, self.warning, self.bossKills = 1, 0, 0, 0
  self.flightPaid = 0
  self.view:showStageName(STAGE_NAMES[STAGE.STAGE01], 2.5)
end

-- The bosses' timeline: the warning before each, the boss music, the boss
-- itself; the boss after the last one's explosion clears the stage.
function Stage:updateBosses(dt)
  self.warning = math.max(0, self.warning - dt)
  local next = BOSSES[self.nextBoss]
  if next and self.warned < self.nextBoss and self.time >= next.at - WARNING_SECONDS then
    self.warned = self.nextBoss
    self.warning = WARNING_SECONDS
    self.view:showWarning(WARNING_SECONDS)
    if next.music and _G[next.music] then playMusic(_G[next.music]) end
  end
  if next and self.time >= next.at then
    self.nextBoss = self.nextBoss + 1
    if self.boss then self.boss:release() end
    self.boss = StageBoss.canCreate() and StageBoss.new(self, next.kind, next.index) or nil
    self.bossIsFinal = next.final
    if not self.boss and next.final then self.noBoss = true end
  end
  if self.boss then
    self.boss:update(dt)
    if self.boss:isDone() then
      if self.boss:isDestroyed() then
        self.bossKills = self.bossKills + 1
        -- The waves' summary line counts the stage's kills with the bosses.
        self.waves.bossKills = self.bossKills
      end
      if self.bossIsFinal and self.boss:isDestroyed() then self.clearAt = self.time + CLEAR_DELAY end
      self.boss:release()
      self.boss = nil
    end
  end
end

-- True once the stage is won: the boss destroyed and its explosion over, or
-- the time flown when the game cannot make the boss.
function Stage:isCleared()
  if self.clearAt then return self.time >= self.clearAt end
  return self.noBoss and self.time >= STAGE_SECONDS
end

-- The flight's points go onto the score display as the map scrolls, so
-- that it shows the whole score.
function Stage:payFlight()
  local due = math.floor(self.view.distance * FLIGHT_POINTS)
  if due > self.flightPaid then
    Guard.method(self.status.score, "add", due - self.flightPaid)
    self.flightPaid = due
  end
end

-- Every kill of the stage: the waves' enemies, the mid-boss and the boss.
function Stage:kills()
  return self.waves.kills + self.bossKills
end

function Stage:score()
  return Guard.method(self.status.score, "get") or self.flightPaid
end

-- The score won by fighting: kills, chains, bonuses (the flight's points
-- left out).
function Stage:fightScore()
  return self:score() - self.flightPaid
end

function Stage:step(dt, stickX, stickY, firing, buttons)
  self.time = self.time + dt
  self.view:update(dt, SCROLL_SPEED)
  self:payFlight()
  self.player:update(dt, stickX, stickY, firing, buttons)
  self.waves:update(dt)
  self:updateBosses(dt)
  playQueuedSounds()
end

function Stage:release()
  if self.boss then self.boss:release() end
  self.waves:release()
  self.player:release()
  self.collision:release()
  self.view:release()
  Guard.method(self.status.unit, "setVisible", false)
  Guard.method(self.status.model, "setVisible", false)
end

-- Holds or releases all of the fight, so that a pause takes nothing away (a
-- chain kept up, a blink): the physics, the models' animation and the
-- framework's tasks that play the fight beside the stage's own step, by
-- priority: the actors' no-damage clocks (the hit blink), the effect units,
-- the flush and sync units with the enemies' hit flashes, and the status
-- display (the combo gauge's clock and its banner).
local function holdFight(held)
  Guard.call("setPhysicalPause", held)
  Guard.call("setModelPause", held)
  for _, priority in ipairs({ TASK_PRIORITY.NO_DAMAGE, StageView.EFFECT_PRIORITY, TASK_PRIORITY.FLUSH,
                              TASK_PRIORITY.STATUS }) do
    Guard.call("setTaskPause", priority, held)
  end
end

-- Holds or releases the fight's sounds: those of the 3D players (hits,
-- explosions, the range attack's beam). Held, each stops where it is and a
-- start not yet heard waits; released, they go on from there. The menus'
-- sounds play on the normal players and the music on its own, so both are
-- heard through a pause. `drop` ends the held sounds instead (the stage is
-- left).
local function holdFightSounds(held, drop)
  if held then
    Guard.call("push3DSoundStatus")
    Guard.call("allStop3DSound")
  elseif drop then
    Guard.call("clearPush3DSoundStatus")
  else
    Guard.call("pop3DSoundStatus")
  end
end

-- The pause menu over the stopped stage; true when the player quits.
function StageScene.pause(stage)
  holdFight(true)
  stage.view:hold(true)
  -- The kit lets go while the stage stands: the range attack's beam would burn on.
  stage.player:update(0, 0, 0, false, {})
  -- After the kit has let go, so that the beam's sound stays off at RESUME.
  holdFightSounds(true)
  local menu = Menu.new("pause", "PAUSE", {
    { key = "resume", label = "RESUME" },
    { key = "quit", label = "QUIT" },
  }, "resume")
  -- The pause key, whatever it is bound to, resumes as it paused.
  menu.leaveButton = ACTION.PAUSE
  -- The stage as it stands under the panel, each frame: a pause before the
  -- stage's first step, or while its models load, would show it without
  -- the floor and the machine; one in the blink after a hit would hide the
  -- machine for all of it.
  local chosen = menu:run(function()
    stage.view:show()
    stage.player:show()
    drawHud(stage, true)
  end)
  local quit = chosen == "quit"
  holdFightSounds(false, quit)
  -- Quitting, the view stays held: the banners (their texts too) and a
  -- flash stay hidden through the cover's fade, as beside the pause panel.
  if not quit then stage.view:hold(false) end
  holdFight(false)
  return quit
end

function StageScene.run()
  local stage = Stage.new()
  playMusic(BGM_STAGE01)
  Transition.uncover(function() drawHud(stage) end)
  local cleared, quit = false, false
  AutoPlay.mark("stage begin")
  local pilot = AutoPlay.isActive() and StagePilot.new(stage)
  while true do
    local x, y, firing, buttons
    if pilot then
      x, y, firing, buttons = pilot:steer(Frame.dt)
    else
      -- The pause first: the frame that ends it steps by the keys held at
      -- RESUME, not by those read before the pause; the key that ended it
      -- is no new press for the kit (Input.isPressed).
      if Input.isPressed(ACTION.PAUSE) and StageScene.pause(stage) then quit = true break end
      x, y = Input.stick()
      firing = Input.isHeld(ACTION.SHOT)
      buttons = StageKit.buttons()
    end
    stage:step(Frame.dt, x, y, firing, buttons)
    AutoPlay.watch(stage)
    drawHud(stage)
    if stage:isCleared() then cleared = true break end
    if stage.time >= STAGE_SECONDS then break end
    if not stage.player:isAlive() then break end
    if AutoPlay.remaining() < AUTOPLAY_RESERVE then break end
    Frame.next()
  end
  AutoPlay.mark("stage end")
  Transition.cover(function() drawHud(stage) end)
  fadeoutMusic(1.0)
  local result = { score = stage:score(), kills = stage:kills(), cleared = cleared, quit = quit }
  if cleared then result.score = result.score + CLEAR_BONUS end
  stage:release()
  collectgarbage()
  return "results", result
end
