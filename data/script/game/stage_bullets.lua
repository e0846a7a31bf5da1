-- The enemies' fire in a stage: the game's pooled enemy bullets (spheres and
-- capsules), growing lasers and bendable laser chains, each kind in its list
-- inside the game's collision group against the player's body, so the game's
-- hit rules hurt the player and take a bullet out when it hits. Bullets that
-- hit or leave the play area are put back into the game's pools.
--
-- Drawing: round bullets are chips of one billboard showing a magenta disc
-- (an unlit sphere of one colour looks the same as a disc facing the camera,
-- and costs the rasteriser two triangles instead of a mesh); a display on
-- each body moves its chip after every physics step, as a body moves its
-- model. Capsule bullets carry the magenta "needle" model, turned along
-- their flight (the body syncs it); growing lasers are capsule ribbons and
-- bendable lasers poly lines, both with the green laser strip texture, on
-- one gfx model of the actor camera.
--
-- The stage's waves own the stage's one StageBullets (`stage.waves.bullets`);
-- a boss fires through it too, so the pilot sees its bullets as well.
--
-- The API (x, z are play-area coordinates on the actors' plane y = 0; speeds
-- in units a second; angles in radians, 0 = towards -z, the player's side,
-- growing towards +x):
--   StageBullets.new(collision)           the stage's StageCollision
--   b:fire(kind, x, z, vx, vz [, opts])   one "sphere" or "capsule" bullet;
--                                         opts.damage, opts.radius
--   b:fireAngle(kind, x, z, angle, speed [, opts])
--   b:aimed(kind, x, z, speed [, count [, spread [, opts]]])
--                                         a fan of `count` bullets `spread`
--                                         apart, centred on the player
--   b:ring(kind, x, z, speed, count [, offset [, opts]])
--   b:aimedRing(kind, x, z, speed, count [, opts])  a ring with one bullet
--                                         flying at the player
--   b:laser(x, z, angle, speed [, length [, opts]])  a growing laser (its
--                                         capsule and ribbon reach twice
--                                         `length` behind the head)
--   b:aimedLaser(x, z, speed [, length [, opts]])
--   b:chain(x, z, speed [, length [, opts]])  a bendable laser whose head
--                                         turns towards the player (opts.turn,
--                                         opts.life in seconds)
--   b:angleToPlayer(x, z)                 the angle from (x, z) to the player
--   b:update(dt)                          once a frame
--   b:threats(visit, ahead)               every danger point, for the pilot
--   b:clear()                             takes back everything in flight
--   b:release()                           at the stage's end
--   b.fired                               counts by kind (sphere, capsule,
--                                         laser, chain)
StageBullets = Instance.class()

-- Bullets beyond these bounds have left the play area.
local AREA = { left = -24, right = 24, near = -14, far = 30 }
-- What a hit takes off the player's shield (StagePlayer.HP full). The game's
-- pick-up rule mends 1, so a shield pick-up is worth a bullet's hit. Aimed
-- fire finds a machine that stays put whenever it is not blinking after a
-- hit, and empties its shield before the boss; one that steps out of the
-- fire as it comes is hit seldom.
local DAMAGE = { sphere = 1, capsule = 1, laser = 2, chain = 1 }
local RADIUS = { sphere = 0.4, capsule = 0.25 }
local CAPSULE_HEIGHT = 1.2
local MODELS = { capsule = "model/needle/needle.mdl" }
-- The round bullet's disc: the colour of the sphere model it replaces, and
-- the size that model covers on screen. The model's coarse mesh lies inside
-- its 0.9-unit sphere (its widest rings are 0.86 across, and flat between
-- its eight slices), so it shows about 0.84 units across; the bullet's body
-- is 0.8.
local DISC_TEXTURE = "textures/enemy_bullet.tga"
local DISC_SIZE = 0.84
-- Billboards draw without a depth test, so the order of the models decides
-- what covers what: the discs draw after the actors' models (priority 0), and
-- a bullet is never hidden under a ship or a shot.
local DISC_PRIORITY = 1
local LASER_COLOUR = 0xFFFFFFFF      -- the strip is green itself
local LASER_TEXTURE = "textures/enemy_laser.tga"
local LASER_RADIUS = 0.45
local CHAIN_WIDTH = 0.9
local CHAIN_LIFE = 4

local CREATE = {
  sphere = "createEnemyBulletRigidBodySphere",
  capsule = "createEnemyBulletRigidBodyCapsule",
}
local LISTS = {
  sphere = { list = "createEnemyBulletRigidBodySphereList", group = "createColGroupPlayerEnemyBulletSphere" },
  capsule = { list = "createEnemyBulletRigidBodyCapsuleList", group = "createColGroupPlayerEnemyBulletCapsule" },
  laser = { list = "createEnemyBulletRigidBodyLaserCapsuleList", group = "createColGroupPlayerEnemyBulletLaserCapsule" },
  chain = { list = "createEnemyBulletRigidBodySphereCapsuleListList",
            group = "createColGroupPlayerEnemyBulletCapsuleLaserList" },
}

-- Bad arguments fire nothing: every number must be a finite number.
local function finite(...)
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) ~= "number" or v ~= v or v == math.huge or v == -math.huge then return false end
  end
  return true
end

local function num(v, default)
  return finite(v) and v or default
end

-- A count of bullets in one pattern: a whole number from 1 to MAX_PATTERN.
local MAX_PATTERN = 64
local function patternCount(n, default)
  n = finite(n) and math.floor(n) or default
  return math.max(1, math.min(MAX_PATTERN, n))
end

local function outside(x, z)
  return x == nil or x < AREA.left or x > AREA.right or z < AREA.near or z > AREA.far
end

function StageBullets:init(collision)
  self.collision = collision
  self.lists, self.groups = {}, {}
  local player = collision and collision.playerBody
  for kind, names in pairs(LISTS) do
    local list = Guard.call(names.list)
    local group = list and player and Guard.call(names.group)
    if group then
      group:setPlayer(player)
      group:setBulletList(list)
      addCollisionGroup(group)
      self.groups[#self.groups + 1] = group
      self.lists[kind] = list
    end
  end
  self.live = {}      -- { kind, body, model or disc }
  self.lasers = {}    -- { body, lead, ribbon }
  self.chains = {}    -- { body, line, x, z, angle, speed, turn, life }
  self.models = { capsule = {} }  -- models put away, by kind
  self.discs = {}     -- discs put away: { chip, display }
  self.discsMade = 0
  self.ribbons, self.lines = {}, {}
  self.fired = { sphere = 0, capsule = 0, laser = 0, chain = 0 }
  self.gfx = createGfxModel()
  self.gfx:setRenderCameraBit(cameraBit(CAMERA.ACTOR))
  -- The ribbons show the green laser strip (slot 1 left empty). The command
  -- objects are kept: collecting one takes its command out of the gfx model.
  self.laserTexture = createTexture(LASER_TEXTURE)
  self.states = {}
  for stage = 0, 1 do
    local texture = self.gfx:createSetTexture()
    texture:setTexture(stage, stage == 0 and self.laserTexture or nil)
    self.states[#self.states + 1] = texture
  end
  local colour = self.gfx:createSetColor()
  colour:setColor(LASER_COLOUR)
  self.states[#self.states + 1] = colour
  self.gfx:setVisible(true)
  self:initDiscs()
end

-- The round bullets' billboard, on a gfx model of its own: the billboard
-- leaves the colour and world matrix changed for the commands after it. Its
-- depth switches ask for no depth write, as a chip's clear corners must not
-- hide the bullets behind it, should billboards ever test depth.
function StageBullets:initDiscs()
  -- Loaded as it is (linear, not sRGB): its texels are the colour the model
  -- wrote, unchanged.
  self.discTexture = createTexture(DISC_TEXTURE, false, 0, 0, true)
  self.discGfx = createGfxModel()
  self.discGfx:setRenderCameraBit(cameraBit(CAMERA.ACTOR))
  self.discGfx:setRenderPriority(DISC_PRIORITY)
  self.billboard = self.discGfx:createBillBoard()
  self.billboard:setTexture(self.discTexture)
  self.billboard:setZBuffer(true)
  self.billboard:setZBufferWirte(false)
  self.discGfx:setVisible(true)
end

-- A disc for a round bullet, from those put away or newly made: a chip of
-- the billboard and the display that moves it with a body. A chip is only
-- ever hidden, never released, so the billboard's chips are the pool.
function StageBullets:takeDisc()
  local disc = table.remove(self.discs)
  if not disc then
    local chip = self.billboard:createBillboardChip()
    chip:setWidthHeight(DISC_SIZE, DISC_SIZE)
    chip:setUV(0, 0, 1, 1)
    local display = createEnemyBulletDisplayBillboard()
    display:setBillBoardChip(chip)
    disc = { chip = chip, display = display }
    self.discsMade = self.discsMade + 1
  end
  return disc
end

-- A model for a bullet of `kind`, from those put away or newly loaded.
function StageBullets:takeModel(kind)
  local pool = self.models[kind]
  local model = table.remove(pool)
  if not model then
    model = createModel()
    model:load(MODELS[kind])
    model:setRenderCameraBit(cameraBit(CAMERA.ACTOR))
    Guard.method(model, "setLightMode", 0)
  end
  return model
end

function StageBullets:canFire(kind)
  return self.lists[kind] ~= nil and Guard.has(CREATE[kind] or "")
    and (kind ~= "sphere" or Guard.has("createEnemyBulletDisplayBillboard"))
end

function StageBullets:fire(kind, x, z, vx, vz, opts)
  if not self:canFire(kind) or not finite(x, z, vx, vz) then return nil end
  opts = type(opts) == "table" and opts or {}
  local body = Guard.call(CREATE[kind])
  if not body then return nil end
  body:setHp(num(opts.damage, DAMAGE[kind]))
  body:setRadius(num(opts.radius, RADIUS[kind]))
  if kind == "capsule" then
    body:setHeight(CAPSULE_HEIGHT)
    body:setBaseAxis(0, 0, 1)
    body:setYawPitchRoll(math.atan2(vx, vz), 0, 0)
  end
  body:setPos(x, 0, z)
  body:setVelocity(vx, 0, vz)
  body:setValid(true)
  local bullet = { kind = kind, body = body, shown = false, x = x, z = z, vx = vx, vz = vz,
                   radius = num(opts.radius, RADIUS[kind]), damage = num(opts.damage, DAMAGE[kind]) }
  if kind == "sphere" then
    -- Shown where the body is from this frame on; the display keeps it there.
    local disc = self:takeDisc()
    disc.chip:setPos(x, 0, z)
    disc.chip:setVisible(true)
    body:setSyncBody(disc.display)
    bullet.disc = disc
  else
    bullet.model = self:takeModel(kind)
    body:setModel(bullet.model)
  end
  self.lists[kind]:push(body)
  self.fired[kind] = self.fired[kind] + 1
  self.live[#self.live + 1] = bullet
  return bullet
end

-- Angle 0 flies towards -z (down the screen, at the player's side).
local function direction(angle)
  return math.sin(angle), -math.cos(angle)
end

function StageBullets:fireAngle(kind, x, z, angle, speed, opts)
  if not finite(angle, speed) then return nil end
  local dx, dz = direction(angle)
  return self:fire(kind, x, z, dx * speed, dz * speed, opts)
end

function StageBullets:angleToPlayer(x, z)
  local px, pz = self.collision:playerPosition()
  if not px or not finite(x, z) then return 0 end
  return math.atan2(px - x, -(pz - z))
end

function StageBullets:aimed(kind, x, z, speed, count, spread, opts)
  count = patternCount(count, 1)
  spread = finite(spread) and spread or 0.25
  if not finite(x, z) then return end
  local centre = self:angleToPlayer(x, z)
  for i = 1, count do
    self:fireAngle(kind, x, z, centre + (i - (count + 1) / 2) * spread, speed, opts)
  end
end

function StageBullets:ring(kind, x, z, speed, count, offset, opts)
  count = patternCount(count, 8)
  offset = finite(offset) and offset or 0
  for i = 1, count do
    self:fireAngle(kind, x, z, offset + (i - 1) * 2 * math.pi / count, speed, opts)
  end
end

-- A ring that leaves the player no gap to stay in: one of its bullets flies
-- at where the player is.
function StageBullets:aimedRing(kind, x, z, speed, count, opts)
  if not finite(x, z) then return end
  self:ring(kind, x, z, speed, count, self:angleToPlayer(x, z), opts)
end

-- A laser that grows from (x, z) along `angle` to `length` and flies on.
function StageBullets:laser(x, z, angle, speed, length, opts)
  if not self.lists.laser or not Guard.has("createEnemyBulletRigidBodyLaserCapsule") then return nil end
  if not finite(x, z, angle, speed) then return nil end
  length = finite(length) and length or nil
  opts = type(opts) == "table" and opts or {}
  local body = createEnemyBulletRigidBodyLaserCapsule()
  local dx, dz = direction(angle)
  body:setTotalLength(length or 5)
  body:setBaseAxis(dx, 0, dz)
  body:setHp(num(opts.damage, DAMAGE.laser))
  body:setRadius(LASER_RADIUS)
  local lead = body:getLeadSphere()
  lead:setPos(x, 0, z)
  lead:setVelocity(dx * speed, 0, dz * speed)
  local ribbon = table.remove(self.ribbons) or self.gfx:createCapsuleLaser()
  ribbon:setVisible(true)
  body:setGfxCapsuleLaser(ribbon)
  self.lists.laser:push(body)
  self.fired.laser = self.fired.laser + 1
  local laser = { body = body, lead = lead, ribbon = ribbon, vx = dx * speed, vz = dz * speed,
                  damage = num(opts.damage, DAMAGE.laser) }
  self.lasers[#self.lasers + 1] = laser
  return laser
end

function StageBullets:aimedLaser(x, z, speed, length, opts)
  return self:laser(x, z, self:angleToPlayer(x, z), speed, length, opts)
end

-- A bendable laser: its head flies from (x, z) and turns towards the player
-- by at most `turn` radians a second, and the chain of capsules behind it
-- follows the head's path.
function StageBullets:chain(x, z, speed, length, opts)
  if not self.lists.chain or not Guard.has("createEnemyBulletRigidBodySphereCapsuleList") then return nil end
  if not finite(x, z, speed) then return nil end
  length = finite(length) and length or nil
  opts = type(opts) == "table" and opts or {}
  local body = createEnemyBulletRigidBodySphereCapsuleList()
  body:setRadius(LASER_RADIUS)
  body:setLength(length or 7)
  body:setHp(num(opts.damage, DAMAGE.chain))
  body:setPos(x, 0, z)
  body:setValid(true)
  local line = table.remove(self.lines)
  if not line then
    -- A new line maps every texel to (0, 0), where the strip is clear: its
    -- caps and body take the whole strip, across and along.
    line = self.gfx:createPolyLineDraw()
    line:setTopUV(0, 0, 1, 0.25)
    line:setCenterUV(0, 0.25, 1, 0.75)
    line:setEndUV(0, 0.75, 1, 1)
  end
  line:setWidth(CHAIN_WIDTH)
  line:setTexture(self.laserTexture)
  line:clear()
  line:setVisible(true)
  self.lists.chain:push(body)
  self.fired.chain = self.fired.chain + 1
  local chain = { body = body, line = line, x = x, z = z, speed = speed, length = length or 7, turn = num(opts.turn, 1.6),
                  damage = num(opts.damage, DAMAGE.chain),
                  angle = num(opts.angle, self:angleToPlayer(x, z)), life = num(opts.life, CHAIN_LIFE) }
  self.chains[#self.chains + 1] = chain
  return chain
end

-- Puts bullet i back: out of its list, model or disc hidden and kept, body
-- back to the pool.
function StageBullets:dropBullet(i)
  local b = table.remove(self.live, i)
  self.lists[b.kind]:remove(b.body)
  if b.disc then
    b.body:clearSyncBody()
    b.body:finalize()
    b.disc.chip:setVisible(false)
    self.discs[#self.discs + 1] = b.disc
  else
    b.body:clearSyncModel()
    b.body:finalize()
    b.model:setVisible(false)
    local pool = self.models[b.kind]
    pool[#pool + 1] = b.model
  end
end

function StageBullets:dropLaser(i)
  local l = table.remove(self.lasers, i)
  self.lists.laser:remove(l.body)
  l.body:setGfxCapsuleLaser(nil)
  l.body:finalize()
  l.ribbon:setVisible(false)
  self.ribbons[#self.ribbons + 1] = l.ribbon
end

function StageBullets:dropChain(i)
  local c = table.remove(self.chains, i)
  self.lists.chain:remove(c.body)
  c.body:finalize()
  c.line:clear()
  c.line:setVisible(false)
  self.lines[#self.lines + 1] = c.line
end

local function wrapAngle(a)
  return (a + math.pi) % (2 * math.pi) - math.pi
end

function StageBullets:updateChain(c, dt)
  c.life = c.life - dt
  if c.life > 0 then
    local want = wrapAngle(self:angleToPlayer(c.x, c.z) - c.angle)
    -- It stops turning once it has passed the player.
    local px, pz = self.collision:playerPosition()
    if pz and c.z > pz then
      c.angle = c.angle + clamp(want, -c.turn * dt, c.turn * dt)
    end
  end
  local dx, dz = direction(c.angle)
  c.x, c.z = c.x + dx * c.speed * dt, c.z + dz * c.speed * dt
  c.body:setPos(c.x, 0, c.z)
  c.body:makeLine()
  c.line:clear()
  for i = 1, c.body:getPointSize() do
    local x, y, z = c.body:getPoint(i)
    if x then c.line:addPos(x, y, z) end
  end
end

-- The body methods the frame calls on every bullet, by kind, taken from the
-- first body of the kind: every body has a method table of its own, and
-- thousands of look-ups in them a frame miss the processor's caches.
local function bodyMethods(methods, kind, body)
  local m = methods[kind]
  if not m then
    m = { getPos = body.getPos, isValid = body.isValid, setVelocity = body.setVelocity }
    methods[kind] = m
  end
  return m
end

function StageBullets:update(dt)
  local methods = self.bodyMethods
  if not methods then
    methods = {}
    self.bodyMethods = methods
  end
  -- Discs show once their texture is there; asked once a frame.
  local discsReady = self.discTexture:isReady()
  for i = #self.live, 1, -1 do
    local b = self.live[i]
    local body = b.body
    local m = bodyMethods(methods, b.kind, body)
    local x, _, z = m.getPos(body)
    b.x, b.z = x, z
    if not b.shown then
      if b.disc then
        b.shown = discsReady
      elseif b.model:isReady() then
        b.model:setVisible(true)
        b.shown = true
      end
    end
    if not m.isValid(body) or outside(x, z) then
      self:dropBullet(i)
    else
      -- Bodies lose speed to their damping; bullets keep theirs.
      m.setVelocity(body, b.vx, 0, b.vz)
    end
  end
  for i = #self.lasers, 1, -1 do
    local l = self.lasers[i]
    local x, _, z = l.lead:getPos()
    if outside(x, z) then
      self:dropLaser(i)
    else
      l.lead:setVelocity(l.vx, 0, l.vz)
    end
  end
  for i = #self.chains, 1, -1 do
    local c = self.chains[i]
    self:updateChain(c, dt)
    -- The chain has left once its head has been outside for as long as
    -- the chain takes to follow it out.
    c.gone = outside(c.x, c.z) and (c.gone or 0) + dt or nil
    if c.gone and c.gone * c.speed > c.length + 1 then self:dropChain(i) end
  end
end

-- Every danger point of the enemy fire, for the pilot: visit(x, z, vx, vz,
-- r, damage) for each, with the radius that hurts around it and what a hit
-- by it costs. A needle, a laser and a bendable laser's chain are points
-- along their length. Nothing is built per point: the pilot keeps only what
-- can reach it. Bullets are placed where the last update (or their firing)
-- found them, carried on by `ahead` seconds (the physics step since).
local SPACING = 0.6

function StageBullets:threats(visit, ahead)
  ahead = ahead or 0
  -- Points from (hx, hz) back along (dx, dz) for `length`, all moving alike.
  local function line(hx, hz, dx, dz, length, vx, vz, r, damage)
    local steps = math.max(1, math.ceil(length / SPACING))
    for i = 0, steps do
      local back = length * i / steps
      visit(hx - dx * back, hz - dz * back, vx, vz, r, damage)
    end
  end
  for _, b in ipairs(self.live) do
    local bx, bz = b.x, b.z
    if bx then
      bx, bz = bx + b.vx * ahead, bz + b.vz * ahead
      if b.kind == "capsule" then
        -- The needle lies along its flight, CAPSULE_HEIGHT each side.
        local speed = math.sqrt(b.vx * b.vx + b.vz * b.vz)
        local dx, dz = b.vx / math.max(speed, 1e-3), b.vz / math.max(speed, 1e-3)
        local tipX, tipZ = bx + dx * CAPSULE_HEIGHT, bz + dz * CAPSULE_HEIGHT
        line(tipX, tipZ, dx, dz, 2 * CAPSULE_HEIGHT, b.vx, b.vz, b.radius, b.damage)
      else
        visit(bx, bz, b.vx, b.vz, b.radius, b.damage)
      end
    end
  end
  -- A growing laser reaches from its head back past its body's middle as far
  -- again.
  for _, l in ipairs(self.lasers) do
    local hx, _, hz = l.lead:getPos()
    local cx, _, cz = l.body:getPos()
    if hx and cx then
      local length = math.sqrt((hx - cx) ^ 2 + (hz - cz) ^ 2)
      local speed = math.sqrt(l.vx * l.vx + l.vz * l.vz)
      line(hx, hz, l.vx / math.max(speed, 1e-3), l.vz / math.max(speed, 1e-3), 2 * length, l.vx, l.vz, LASER_RADIUS,
           l.damage)
    end
  end
  -- A bendable laser: its head, and every point of its chain, each moving
  -- along the path towards the point ahead of it.
  for _, c in ipairs(self.chains) do
    local dx, dz = direction(c.angle)
    visit(c.x, c.z, dx * c.speed, dz * c.speed, LASER_RADIUS, c.damage)
    local ax, az = c.x, c.z
    for i = 1, c.body:getPointSize() do
      local bx, _, bz = c.body:getPoint(i)
      if bx then
        local gap = math.sqrt((ax - bx) ^ 2 + (az - bz) ^ 2)
        local vx, vz = 0, 0
        if gap > 1e-3 then vx, vz = (ax - bx) / gap * c.speed, (az - bz) / gap * c.speed end
        visit(bx, bz, vx, vz, LASER_RADIUS, c.damage)
        ax, az = bx, bz
      end
    end
  end
end

function StageBullets:count()
  return #self.live + #self.lasers + #self.chains
end

function StageBullets:clear()
  for i = #self.live, 1, -1 do self:dropBullet(i) end
  for i = #self.lasers, 1, -1 do self:dropLaser(i) end
  for i = #self.chains, 1, -1 do self:dropChain(i) end
end

function StageBullets:release()
  self:clear()
  for _, group in ipairs(self.groups) do
    removeCollisionGroup(group)
  end
  self.groups, self.lists = {}, {}
  self.gfx:setVisible(false)
  self.discGfx:setVisible(false)
end

StageBullets.AREA = AREA
StageBullets.DAMAGE = DAMAGE
