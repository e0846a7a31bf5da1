-- The player's machine in the stage: its model flown by the stick inside
-- the play area, and the game's player objects (actor, collision body, shot)
-- when the player library offers them.
StagePlayer = Instance.class()

local SPEED = 14
local AREA = { left = -12, right = 12, near = -6, far = 10 }
local SHOT_INTERVAL = 0.12
-- Shots fly at this speed: their bodies keep it as their fixed speed.
local SHOT_SPEED = 60
-- The actor camera shows the plane up to about z = 17; a shot is let go once
-- its body and the bolt around it (2.2 long) have left the top of the view,
-- so it can hit anything on screen. Shots turned aside by a hit are let go
-- once out of the view on any side, and every shot after SHOT_LIFE seconds.
local SHOT_TOP = 18.2
local SHOT_VIEW = { left = -24, right = 24, near = -12 }
local SHOT_LIFE = 2
-- A beam shot takes its hit points off the enemy it hits.
local SHOT_DAMAGE = 2
-- What a shot looks like: a bolt along +z that its body carries.
local SHOT_MODEL = "model/shot/shot.mdl"
local HP = 45
-- After a hit the machine cannot be hurt for this long (the hit rules start
-- the period) and blinks meanwhile.
local NO_DAMAGE_SECONDS = 1.2
local BLINK_SECONDS = 0.08

function StagePlayer:init(collision)
  self.collision = collision
  self.x, self.z = 0, -3
  self.bank = 0
  self.shotTimer = 0
  self.model = createModel()
  self.model:load("model/ship/ship.mdl")
  self.model:setRenderCameraBit(cameraBit(CAMERA.ACTOR))
  self.actor = Guard.call("createPlayerActor")
  Guard.method(self.actor, "setHpMax", HP)
  Guard.method(self.actor, "setHp", HP)
  -- Actors start out of harm's way; the stage's player can be hit.
  Guard.method(self.actor, "setNoDamageFlag", false)
  Guard.method(self.actor, "setNoDamageCounter", NO_DAMAGE_SECONDS)
  self.body = Guard.call("createPlayerColRigidBody")
  Guard.method(self.body, "setRadius", 0.8)
  Guard.method(self.body, "setOwner", self.actor)
  Guard.method(self.body, "setModel", self.model)
  Guard.method(self.body, "setValid", true)
  collision:add("players", self.body)
  self.shots = {}
  self.shotModels = {}  -- models of shots gone, kept for the next ones, by file
  -- TRANS, LOCK ON, CAPTURE and GUARD, where the kit's module is loaded.
  self.kit = StageKit and StageKit.new(self)
end

-- The running stage: the kit reaches its enemy fire and pick-ups.
function StagePlayer:joinStage(stage)
  if self.kit then self.kit:joinStage(stage) end
end

function StagePlayer:isAlive()
  return self.actor == nil or not Guard.method(self.actor, "isDead")
end

-- The beam shot, the player's one shot without the kit: its damage a hit
-- (and what each shot level adds), its speed, how often it fires while the
-- shot button is held, and its volley: one shot straight ahead.
local BEAM_SHOT = {
  key = "beam", name = "BEAM SHOT", create = "createBulletBeamShot", side = "shots", model = SHOT_MODEL,
  speed = SHOT_SPEED, interval = SHOT_INTERVAL, damage = SHOT_DAMAGE, perLevel = 0.25,
  volley = function() return { { 0, 0 } } end,
}

-- The held shot from the nose: the kit's when it is there, else a beam shot.
function StagePlayer:fire()
  if self.kit then return self.kit:fire(self.x, self.z + 2) end
  self:launch(BEAM_SHOT, self.x, self.z + 2, 0, SHOT_SPEED, SHOT_DAMAGE)
end

function StagePlayer:shotInterval()
  return self.kit and self.kit:weapon().interval or SHOT_INTERVAL
end

-- One shot of kind `w` (create: the player library's creator, side: its
-- collision list, model, radius and half height of a capsule) at (x, z)
-- flying at (vx, vz) with `damage` hit points; nil when the library makes
-- none.
function StagePlayer:launch(w, x, z, vx, vz, damage)
  local shot = Guard.call(w.create)
  if not shot then return nil end
  Guard.method(shot, "setHp", damage)
  if w.radius then Guard.method(shot, "setRadius", w.radius) end
  if w.height then Guard.method(shot, "setHeight", w.height) end
  -- Along its flight a beam shot's body turns its base axis, and the model with it.
  Guard.method(shot, "setBaseAxis", 0, 0, 1)
  Guard.method(shot, "setPos", x, 0, z)
  Guard.method(shot, "setFixVelocity", w.speed)
  Guard.method(shot, "setVelocity", vx, 0, vz)
  Guard.method(shot, "setValid", true)
  local model = self:takeShotModel(w.model)
  model:setPosition(x, 0, z)
  Guard.method(shot, "setModel", model)
  self.collision:add(w.side, shot)
  local entry = { body = shot, x = x, z = z, age = 0, model = model, side = w.side, file = w.model }
  self.shots[#self.shots + 1] = entry
  return entry
end

-- A model of `file` for a shot, out of those put away or a new one (hidden
-- until it is ready).
function StagePlayer:takeShotModel(file)
  local pool = self.shotModels[file]
  if not pool then
    pool = {}
    self.shotModels[file] = pool
  end
  local model = table.remove(pool)
  if not model then
    model = createModel()
    model:load(file)
    model:setRenderCameraBit(cameraBit(CAMERA.ACTOR))
    Guard.method(model, "setLightMode", 0)
  end
  return model
end

local function outOfView(x, z)
  return z > SHOT_TOP or z < SHOT_VIEW.near or x < SHOT_VIEW.left or x > SHOT_VIEW.right
end

-- Lets go of the shots that hit something or left the view, by where their
-- bodies are.
function StagePlayer:updateShots(dt)
  for i = #self.shots, 1, -1 do
    local shot = self.shots[i]
    local x, _, z = Guard.method(shot.body, "getPos")
    if x then shot.x, shot.z = x, z end
    shot.age = shot.age + dt
    if not x or outOfView(shot.x, shot.z) or shot.age > SHOT_LIFE or Guard.method(shot.body, "isValid") == false then
      self:dropShot(i)
    elseif not shot.model:isVisible() and shot.model:isReady() then
      shot.model:setVisible(true)
    end
  end
end

function StagePlayer:dropShot(i)
  local shot = table.remove(self.shots, i)
  self.collision:remove(shot.side, shot.body)
  Guard.method(shot.body, "clearSyncModel")
  Guard.method(shot.body, "finalize")
  shot.model:setVisible(false)
  local pool = self.shotModels[shot.file]
  pool[#pool + 1] = shot.model
end

-- Moves by the stick (x right, y forward), fires while `firing` and works
-- the kit by `buttons` (StageKit.buttons()).
function StagePlayer:update(dt, stickX, stickY, firing, buttons)
  self.x = clamp(self.x + stickX * SPEED * dt, AREA.left, AREA.right)
  self.z = clamp(self.z + stickY * SPEED * dt, AREA.near, AREA.far)
  self.bank = lerp(self.bank, -stickX * 0.5, math.min(1, dt * 8))
  if self.model:isReady() then
    local shown = true
    if Guard.method(self.actor, "isNoDamagePeriod") then
      local since = (Guard.method(self.actor, "calcNoDamageLerp") or 1) * NO_DAMAGE_SECONDS
      shown = math.floor(since / BLINK_SECONDS) % 2 == 1
    end
    if shown ~= self.model:isVisible() then self.model:setVisible(shown) end
  end
  self.model:setPosition(self.x, 0, self.z)
  self.model:setYawPitchRoll(0, 0, self.bank)
  Guard.method(self.body, "setPos", self.x, 0, self.z)
  self:updateShots(dt)
  if self.kit then self.kit:update(dt, buttons) end
  self.shotTimer = self.shotTimer - dt
  if firing and self.shotTimer <= 0 then
    self.shotTimer = self:shotInterval()
    self:fire()
  end
end

-- Shows the machine where it stands once its model has loaded, blink or
-- not (the pause: the next step shows the blink again).
function StagePlayer:show()
  self.model:setPosition(self.x, 0, self.z)
  if self.model:isReady() and not self.model:isVisible() then self.model:setVisible(true) end
end

function StagePlayer:position()
  return self.x, self.z
end

function StagePlayer:release()
  for i = #self.shots, 1, -1 do
    self:dropShot(i)
  end
  if self.kit then self.kit:release() end
  self.collision:remove("players", self.body)
  Guard.method(self.body, "setOwner", nil)
  Guard.method(self.body, "setValid", false)
  self.model:setVisible(false)
end

StagePlayer.AREA = AREA
StagePlayer.BEAM_SHOT = BEAM_SHOT
StagePlayer.SHOT_SPEED = SHOT_SPEED
StagePlayer.SHOT_TOP = SHOT_TOP
StagePlayer.SPEED = SPEED
StagePlayer.HP = HP
StagePlayer.NO_DAMAGE_SECONDS = NO_DAMAGE_SECONDS
