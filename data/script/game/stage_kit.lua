-- The player's kit in the stage, on the game's player library: the three
-- shots that TRANS switches among (beam shot, reflect vulcan, beam magnum),
-- the range scope and range attack that LOCK ON holds on a target, the beam
-- capture that CAPTURE sends out to haul pick-ups in, and the guard, a beam
-- magnum bar held across the nose while its gauge lasts. The game's hit
-- rules do the rest: the beam shot and the magnum cancel round bullets, the
-- vulcan bounces off enemy fire and pushes round bullets away, the magnum
-- burns what it touches by the second, the range attack drains its target
-- and refills the shield.
--
--   StageKit.new(player)          the stage's StagePlayer
--   kit:joinStage(stage)          the running stage: its fire and pick-ups
--   kit:update(dt, buttons)       buttons: trans (pressed this frame),
--                                 lockon, capture, guard (held)
--   kit:weapon()                  the held shot's table (WEAPONS below)
--   kit:level()                   the shot level, 1..5
--   kit:lockedEnemy()             the enemy the range attack burns, or nil
--   kit:drawHud()                 the held shot, the lock and the guard
--   kit:release()
--   StageKit.buttons()            the kit's buttons read from the pad
StageKit = Instance.class()

-- The shots in TRANS order. Each volley gives a list of { angle, x offset }
-- (angle 0 straight up the area, growing towards +x); damage is the shot's
-- hit points: a hit's worth for the beam shot and the vulcan, the damage per
-- second of contact for the magnum. The shot level (power pick-ups) adds
-- `perLevel` damage a level; the vulcan's fan widens at levels 3 and 5.
local WEAPONS = {
  StagePlayer.BEAM_SHOT,
  {
    key = "vulcan", name = "REFLECT VULCAN", create = "createReflectVulcan", side = "vulcans",
    model = "model/vulcan/vulcan.mdl", speed = 45, interval = 0.15, damage = 1, perLevel = 0.1, radius = 0.35,
    volley = function(level)
      local fan = { { 0, 0 }, { -0.14, -0.4 }, { 0.14, 0.4 } }
      if level >= 3 then fan[#fan + 1], fan[#fan + 2] = { -0.28, -0.6 }, { 0.28, 0.6 } end
      if level >= 5 then fan[#fan + 1], fan[#fan + 2] = { -0.42, -0.8 }, { 0.42, 0.8 } end
      return fan
    end,
  },
  {
    key = "magnum", name = "BEAM MAGNUM", create = "createBeamMagnum", side = "magnums",
    model = "model/magnum/magnum.mdl", speed = 30, interval = 0.4, damage = 60, perLevel = 10,
    radius = 0.5, height = 1.5, volley = function() return { { 0, 0 } } end,
  },
}
StageKit.WEAPONS = WEAPONS

-- LOCK ON: the range attack's damage a second and the cone the target must
-- stay in (the scope's own half-angle, pi / 8), ahead of the nose.
local LOCK_DAMAGE = 8
local LOCK_ANGLE = math.pi / 8
local LOCK_TOP = 17          -- the top of the view: nothing beyond is locked
local SCOPE_PRIORITY = 65    -- the scope's task, beside the range attack (64)
local NOSE = 1.5

-- CAPTURE: the head flies out this far ahead of the nose, pulled with this
-- strength, no faster than LIMIT_SPEED and never farther than REACH from
-- the ship; a pick-up within CATCH of the head is caught and hauled to the
-- ship at HAUL units a second.
local CAPTURE_AHEAD, CAPTURE_POWER, CAPTURE_SPEED, CAPTURE_REACH = 14, 400, 30, 16
local CAPTURE_RADIUS, CATCH, HAUL = 0.9, 3, 26

-- GUARD: a magnum bar 4 wide across the nose that cancels round bullets and
-- burns what rams it; held for up to GUARD_SECONDS, it refills in
-- GUARD_REFILL seconds and, once emptied, works again from GUARD_RESTART.
local GUARD_DAMAGE, GUARD_HALF, GUARD_RADIUS, GUARD_AHEAD = 20, 2, 0.45, 1.6
local GUARD_SECONDS, GUARD_REFILL, GUARD_RESTART = 2.5, 10, 0.3

local EFFECTS = { "effect/lighting01", "effect/lighting02" }

function StageKit.buttons()
  return {
    trans = Input.isPressed(ACTION.TRANS),
    lockon = Input.isHeld(ACTION.LOCKON),
    capture = Input.isHeld(ACTION.CAPTURE),
    guard = Input.isHeld(ACTION.GUARD),
  }
end

function StageKit:init(player)
  self.player = player
  self.collision = player.collision
  self.held = 1
  self.guardGauge = 1
  self:initLock()
  self:initCapture()
  self:initGuard()
end

function StageKit:weapon()
  return WEAPONS[self.held]
end

function StageKit:level()
  return Guard.method(self.player.actor, "getShotLevel") or 1
end

-- The held shot's damage at the present level.
function StageKit:damage()
  local w = self:weapon()
  return w.damage + w.perLevel * (self:level() - 1)
end

-- The volley of the held shot from the nose at (x, z).
function StageKit:fire(x, z)
  local w = self:weapon()
  local damage = self:damage()
  for _, v in ipairs(w.volley(self:level())) do
    local angle, dx = v[1], v[2]
    self.player:launch(w, x + dx, z, math.sin(angle) * w.speed, math.cos(angle) * w.speed, damage)
  end
end

function StageKit:joinStage(stage)
  self.stage = stage
  local lists = stage.waves and stage.waves.bullets and stage.waves.bullets.lists or {}
  self.collision:joinEnemyFire(lists)
end

function StageKit:update(dt, buttons)
  buttons = type(buttons) == "table" and buttons or {}
  if buttons.trans then self.held = self.held % #WEAPONS + 1 end
  self:updateLock(buttons.lockon)
  self:updateCapture(dt, buttons.capture)
  self:updateGuard(dt, buttons.guard)
end

-- LOCK ON ------------------------------------------------------------------

-- The scope rides a carrier model at the nose, turned about, as the flush
-- group aims the scope along the back of the frame it follows; the carrier
-- is drawn by no camera.
function StageKit:initLock()
  self.scope = Guard.call("createRangeScope", SCOPE_PRIORITY)
  self.attack = Guard.call("createRangeAttack")
  self.scopeGroup = Guard.call("createFlushModelAndRangeScope")
  if not (self.scope and self.attack and self.scopeGroup) then
    self.scope, self.attack, self.scopeGroup = nil, nil, nil
    return
  end
  self.carrier = createModel()
  self.carrier:setRenderCameraBit(0)
  self.carrier:setVisible(true)
  self.carrier:setYawPitchRoll(math.pi, 0, 0)
  self.scopeGroup:setGroupA(self.carrier)
  self.scopeGroup:setGroupB(self.scope)
  self.scope:setRenderCameraBit(cameraBit(CAMERA.EFFECT))
  self.scope:close()
  self.attack:setRenderCameraBit(cameraBit(CAMERA.EFFECT))
  self.attack:setRangeScope(self.scope)
  self.attack:setPlayer(self.player.actor)
  self.attack:setDamageOneSec(LOCK_DAMAGE)
  -- The beam's sparks play on the effect camera's unit.
  self.effects = Guard.call("findEffectUnit", CAMERA.EFFECT)
  for _, name in ipairs(EFFECTS) do Guard.method(self.effects, "load", name) end
end

-- Whether an enemy body's owner can be burnt: alive, hurtable, open to the
-- range attack, and in the cone ahead of (x, z). Its distance ahead, or nil.
local function lockable(body, x, z)
  if not Guard.method(body, "isValid") then return nil end
  local enemy = Guard.method(body, "getOwner")
  if not enemy or Guard.method(enemy, "isDead") or Guard.method(enemy, "isNoDamage")
      or Guard.method(enemy, "isRangeAttack") == false then
    return nil
  end
  local bx, _, bz = Guard.method(body, "getPos")
  if not bx or bz > LOCK_TOP then return nil end
  local ahead, side = bz - z, bx - x
  if ahead <= 0 or math.atan(math.abs(side) / ahead) >= LOCK_ANGLE then return nil end
  return ahead, enemy
end

-- The nearest lockable enemy ahead of the nose.
function StageKit:findTarget(x, z)
  local best, bestAhead
  for _, body in ipairs(self.collision:enemyBodies()) do
    local ahead, enemy = lockable(body, x, z)
    if ahead and (not bestAhead or ahead < bestAhead) then best, bestAhead = { body = body, enemy = enemy }, ahead end
  end
  return best
end

-- While held, the attack stays on its target as long as the target lives in
-- the cone; then it takes the nearest one there.
function StageKit:updateLock(held)
  if not self.attack then return end
  local x, z = self.player:position()
  self.carrier:setPosition(x, 0, z + NOSE)
  if not held then
    if self.locking then
      self.attack:modeRelease()
      self.scope:close()
      self.locking, self.target = false, nil
    end
    return
  end
  if not self.locking then
    self.scope:open()
    self.locking = true
  end
  if not (self.target and lockable(self.target.body, x, z + NOSE)) then self.target = self:findTarget(x, z + NOSE) end
  if self.target then
    self.attack:modeAttack(self.target.enemy)
  else
    self.attack:modeRelease()
  end
end

function StageKit:lockedEnemy()
  return self.target and self.target.enemy
end

-- CAPTURE ------------------------------------------------------------------

function StageKit:initCapture()
  local capture = Guard.call("createBeamCapture")
  if not capture then return end
  capture:initialize()
  capture:setRadius(CAPTURE_RADIUS)
  capture:setPower(CAPTURE_POWER)
  capture:setLimitSpeed(CAPTURE_SPEED)
  capture:setValid(false)
  self.capture = capture
  self.captureModel = self.player:takeShotModel("model/capture/capture.mdl")
  capture:setModel(self.captureModel)
  self.caught = {}
end

-- While held the head flies out ahead of the ship and catches the pick-ups
-- it reaches; caught ones are hauled to the ship until it lets go.
function StageKit:updateCapture(dt, held)
  local capture = self.capture
  if not capture then return end
  local x, z = self.player:position()
  if not held then
    if self.capturing then
      capture:setValid(false)
      self.captureModel:setVisible(false)
      self.capturing, self.caught = false, {}
    end
    return
  end
  if not self.capturing then
    capture:setPos(x, 0, z + NOSE)
    capture:setVelocity(0, 0, 0)
    capture:setValid(true)
    self.capturing = true
  end
  capture:setMoveLimit(x, 0, z, CAPTURE_REACH)
  capture:setGravityPoint(x, 0, z + CAPTURE_AHEAD)
  if self.captureModel:isReady() and not self.captureModel:isVisible() then self.captureModel:setVisible(true) end
  local items = self.stage and self.stage.waves and self.stage.waves.items
  if not items then return end
  local hx, _, hz = capture:getPos()
  for _, entry in ipairs(items.items) do
    if not self.caught[entry] and hx and (entry.x - hx) ^ 2 + (entry.z - hz) ^ 2 < CATCH * CATCH then
      self.caught[entry] = true
    end
    if self.caught[entry] then
      local dx, dz = x - entry.x, z - entry.z
      local d = math.sqrt(dx * dx + dz * dz)
      local step = math.min(d, HAUL * dt)
      if d > 0 then
        entry.x, entry.z = entry.x + dx / d * step, entry.z + dz / d * step
        entry.item:setPos(entry.x, 0, entry.z)
      end
    end
  end
end

-- GUARD --------------------------------------------------------------------

function StageKit:initGuard()
  local bar = Guard.call("createBeamMagnum")
  if not bar then return end
  bar:setHp(GUARD_DAMAGE)
  bar:setRadius(GUARD_RADIUS)
  bar:setHeight(GUARD_HALF)
  bar:setBaseAxis(1, 0, 0)
  bar:setValid(false)
  self.guard = bar
  self.guardModel = self.player:takeShotModel("model/guard/guard.mdl")
  bar:setModel(self.guardModel)
end

function StageKit:isGuarding()
  return self.guarding == true
end

-- The bar stands while the button is held and the gauge lasts; an emptied
-- gauge must refill to GUARD_RESTART before the bar stands again.
function StageKit:updateGuard(dt, held)
  if not self.guard then return end
  if self.guardBroken and self.guardGauge >= GUARD_RESTART then self.guardBroken = false end
  local up = held and not self.guardBroken and self.guardGauge > 0
  if up then
    self.guardGauge = math.max(0, self.guardGauge - dt / GUARD_SECONDS)
    if self.guardGauge == 0 then self.guardBroken = true end
  else
    self.guardGauge = math.min(1, self.guardGauge + dt / GUARD_REFILL)
  end
  if up ~= self.guarding then
    self.guarding = up
    if up then
      self.collision:add("magnums", self.guard)
    else
      self.collision:remove("magnums", self.guard)
      self.guardModel:setVisible(false)
    end
    self.guard:setValid(up)
  end
  if up then
    local x, z = self.player:position()
    self.guard:setPos(x, 0, z + GUARD_AHEAD)
    self.guard:setVelocity(0, 0, 0)
    if self.guardModel:isReady() and not self.guardModel:isVisible() then self.guardModel:setVisible(true) end
  end
end

-- HUD ----------------------------------------------------------------------

-- One row at the foot of the screen, below the lowest the machine flies (a
-- cornered machine reaches every other row at the screen's sides): the held
-- shot and its level, the guard's gauge, and the lock.
StageKit.HUD_ROW = 672
function StageKit:drawHud()
  local y = StageKit.HUD_ROW
  Screen.text(32, y, string.format("%s  LV %d", self:weapon().name, self:level()))
  if self.guard then
    Screen.text(384, y, "GUARD", COLOUR.DIM)
    Screen.frame(480, y + 6, 584, y + 22, COLOUR.DIM)
    Screen.fill(482, y + 8, 482 + 100 * self.guardGauge, y + 20, self.guardBroken and COLOUR.ALERT or COLOUR.CURSOR)
  end
  if not self.locking then return end
  local enemy = self:lockedEnemy()
  if enemy then
    local name = Guard.method(enemy, "isBoss") and "BOSS" or "ENEMY"
    Screen.text(624, y, string.format("LOCK ON  %s  HP %d", name, math.ceil(Guard.method(enemy, "getHp") or 0)),
                COLOUR.ALERT)
  else
    Screen.text(624, y, "LOCK ON  NO TARGET", COLOUR.DIM)
  end
end

function StageKit:release()
  if self.attack then
    self.attack:modeRelease()
    self.attack:setPlayer(nil)
    self.scope:close()
    self.scopeGroup:setGroupA(nil)
    self.scopeGroup:setGroupB(nil)
    self.carrier:setVisible(false)
    for _, name in ipairs(EFFECTS) do Guard.method(self.effects, "release", name) end
    self.effects, self.target, self.locking = nil, nil, false
  end
  if self.capture then
    self.capture:setValid(false)
    self.capture:clearSyncModel()
    self.captureModel:setVisible(false)
  end
  if self.guard then
    self.collision:remove("magnums", self.guard)
    self.guard:clearSyncModel()
    self.guard:finalize()
    self.guardModel:setVisible(false)
    self.guarding = false
  end
end
