-- The auto-play's pilot. It flies the stage as a player does, with the
-- stick and the shot button alone, and keeps firing. Every frame it tries a
-- fan of stick positions, follows each for a moment against where the enemy
-- fire, the diving enemies and the boss's beams will be, and takes the one
-- that stays clear and brings it nearest to where it wants to be: under the
-- enemy it is after or the boss, or on a pick-up that mends its shield.
-- While the machine blinks after a hit nothing hurts it, so fire it meets
-- in that time is no danger.
--
-- Its time a frame stays bounded however much fire is on screen: it weighs
-- only the dangers that can reach one of its paths within the horizon, the
-- CAP soonest of them, and each path only against those whose way over the
-- horizon passes near it.
--
--   StagePilot.new(stage)
--   pilot:steer(dt)          stick x, stick y and whether to fire
StagePilot = Instance.class()

-- How far ahead each stick position is followed, in steps of this length.
local HORIZON, STEP = 0.8, 0.1
local STEPS = math.floor(HORIZON / STEP + 0.5)
local PLAYER_RADIUS = 0.8
-- What a hit costs is weighed by the shield it takes, in units of this
-- (a round bullet's). The enemies' own bodies: ramming one costs a point.
local UNIT_DAMAGE = StageBullets.DAMAGE.sphere
local ENEMY_RADIUS = 1.0
local ENEMY_DAMAGE = 1
-- Clearance wanted beyond touching, and the beams' extra room: the pilot
-- foresees a beam turning and moving as it does now, but the boss's arms
-- change their swing.
local MARGIN = 1.0
local BEAM_ROOM = 0.5
-- A hit costs far more than any detour; a near miss costs a little.
local HIT_COST, NEAR_COST = 1000, 30
-- The most dangers weighed in a frame, and the slices of the horizon by
-- which the soonest are found.
local CAP = 48
local SLICES = 16
-- Where the pilot waits: low in the area, where fire takes longest to come;
-- its shots reach up to the top of the view from anywhere.
local WAVE_Z, BOSS_Z = -3, -4
-- Shots hit an enemy within this much of its middle; the boss's hull is
-- wider. The near side of an enemy's body, from its middle.
local ENEMY_BAND, BOSS_BAND = 0.5, 2.0
local ENEMY_FRONT = 1.0
-- How high and how fast the shots fly the pilot learns by watching them (the
-- highest the last ones were seen, as some hit on the way), starting from
-- what the machine means them to do.
local SHOTS_WATCHED = 24
-- Room the pilot likes to keep from the area's sides.
local EDGE_ROOM, EDGE_COST = 2.5, 3
-- Pick-ups (they drift down the area this fast): a full shield is worth a
-- detour whenever the shield is not full, others only within this reach
-- and this far up (the pilot waits low: it goes up to meet them).
local FULL_SHIELD = 4
local ITEM_DRIFT = 3.5
local ITEM_REACH, ITEM_RISE = 12, 8

-- Stick positions tried each frame: still, and sixteen directions at full
-- and at half push.
local STICKS = { { 0, 0 } }
for i = 0, 15 do
  local a = i * math.pi / 8
  STICKS[#STICKS + 1] = { math.sin(a), math.cos(a) }
  STICKS[#STICKS + 1] = { 0.5 * math.sin(a), 0.5 * math.cos(a) }
end

function StagePilot:init(stage)
  self.stage = stage
  self.seen = {}  -- enemy -> its x, z and speed at the last frame
  self.shots = {}  -- shot -> where it was first and last seen, and when
  self.flights = {}  -- the last shots' flights: distance and time
  self.top, self.shotSpeed = StagePlayer.SHOT_TOP, StagePlayer.SHOT_SPEED
  -- Tables kept from frame to frame: the dangers found and those weighed.
  self.found = { x = {}, z = {}, vx = {}, vz = {}, r = {}, w = {}, t = {} }
  self.pts = { n = 0, x = {}, z = {}, vx = {}, vz = {}, r = {}, w = {}, x0 = {}, x1 = {}, z0 = {}, z1 = {} }
  self.near = {}
  self.pathX, self.pathZ = {}, {}
end

-- Follows the machine's shots: how high the last ones were seen before they
-- went (the highest of them, as some hit on the way) and how fast they flew.
function StagePilot:watchShots(dt)
  local live = {}
  for _, shot in ipairs(self.stage.player.shots) do
    local _, _, z = Guard.method(shot.body, "getPos")
    if z then
      local seen = self.shots[shot.body] or { from = z, time = 0 }
      seen.last, seen.time = z, seen.time + dt
      live[shot.body] = seen
    end
  end
  for body, seen in pairs(self.shots) do
    if not live[body] and seen.time > 0 then
      table.insert(self.flights, { top = seen.last, distance = seen.last - seen.from, time = seen.time })
      if #self.flights > SHOTS_WATCHED then table.remove(self.flights, 1) end
    end
  end
  self.shots = live
  local highest
  for _, f in ipairs(self.flights) do
    if not highest or f.top > highest.top then highest = f end
  end
  if highest and highest.distance > 1 then
    self.top, self.shotSpeed = highest.top, highest.distance / highest.time
  end
end

-- Seconds the machine stays unhurtable after a hit (0 when it can be hurt).
function StagePilot:unhurtableFor()
  local actor = self.stage.player.actor
  if not Guard.method(actor, "isNoDamagePeriod") then return 0 end
  local since = Guard.method(actor, "calcNoDamageLerp") or 1
  return (1 - since) * StagePlayer.NO_DAMAGE_SECONDS
end

function StagePilot:shield()
  return Guard.method(self.stage.player.actor, "getHp") or StagePlayer.HP
end

-- The moving dangers that can reach the machine's paths, as flat lists:
-- where each is and how fast it moves, how near it hurts the machine (r)
-- and what a hit by it weighs (w); the enemy bullets and the enemies'
-- bodies. A danger d away moving at v can meet a path at t only if
-- |d + v t| <= S t + R, S the machine's top speed and R the room around the
-- danger (its radius, the machine's and the margin); the earliest such t
-- within the horizon ranks it, and the CAP soonest are kept.
function StagePilot:gather(dt, x, z)
  local found = self.found
  local fx, fz, fvx, fvz, fr, fw, ft = found.x, found.z, found.vx, found.vz, found.r, found.w, found.t
  local n = 0
  local slices = {}
  for k = 0, SLICES do slices[k] = 0 end
  local speed, horizon, sqrt, floor = StagePlayer.SPEED, HORIZON, math.sqrt, math.floor
  local function consider(bx, bz, vx, vz, r, damage)
    local hurt = (r or 0.4) + PLAYER_RADIUS
    local room = hurt + MARGIN
    local dx, dz = bx - x, bz - z
    local d2, v2 = dx * dx + dz * dz, vx * vx + vz * vz
    -- Out of reach at once: |d| > (S + |v|) H + R, as (a + b)^2 <= 2 (a^2 + b^2).
    local still = speed * horizon + room
    if d2 > 2 * (still * still + v2 * horizon * horizon) then return end
    local c = d2 - room * room
    local t = 0
    if c > 0 then
      -- The first root of (v.v - S^2) t^2 + 2 (d.v - S R) t + c.
      local a = v2 - speed * speed
      local b = dx * vx + dz * vz - speed * room
      local disc = b * b - a * c
      if disc < 0 then return end
      local den = sqrt(disc) - b
      if den <= 0 then return end
      t = c / den
      if t > horizon then return end
    end
    n = n + 1
    fx[n], fz[n], fvx[n], fvz[n], fr[n], fw[n], ft[n] = bx, bz, vx, vz, hurt, (damage or UNIT_DAMAGE) / UNIT_DAMAGE, t
    local k = floor(t / horizon * SLICES)
    slices[k] = slices[k] + 1
  end
  self.stage.waves.bullets:threats(consider, dt)
  -- An enemy's speed from where it was the frame before.
  local seen = {}
  for _, e in ipairs(self.stage.waves.enemies) do
    local last = self.seen[e]
    local vx, vz = 0, 0
    if last and dt > 0 then vx, vz = (e.x - last.x) / dt, (e.z - last.z) / dt end
    seen[e] = { x = e.x, z = e.z, vx = vx, vz = vz }
    consider(e.x, e.z, vx, vz, ENEMY_RADIUS, ENEMY_DAMAGE)
  end
  self.seen = seen
  -- The slices taken whole, and how many of the last one fit.
  local last, room = SLICES + 1, CAP
  if n > CAP then
    last = 0
    while room >= slices[last] do
      room = room - slices[last]
      last = last + 1
    end
  end
  local pts = self.pts
  local m = 0
  for i = 1, n do
    local k = last <= SLICES and floor(ft[i] / horizon * SLICES) or 0
    if k < last or (k == last and room > 0) then
      if k == last then room = room - 1 end
      m = m + 1
      pts.x[m], pts.z[m], pts.vx[m], pts.vz[m], pts.r[m], pts.w[m] = fx[i], fz[i], fvx[i], fvz[i], fr[i], fw[i]
      -- Where it goes over the horizon, widened by where it hurts.
      local ex, ez = fx[i] + fvx[i] * horizon, fz[i] + fvz[i] * horizon
      local wide = fr[i] + MARGIN
      pts.x0[m], pts.x1[m] = math.min(fx[i], ex) - wide, math.max(fx[i], ex) + wide
      pts.z0[m], pts.z1[m] = math.min(fz[i], ez) - wide, math.max(fz[i], ez) + wide
    end
  end
  pts.n = m
  return pts
end

-- The boss's beams that are charging or firing: segments with the time
-- from now when they hurt and when they stop, and how fast each turns
-- (radians a second) and its muzzle moves, from the frame before: the
-- boss's arms sweep them across the area.
function StagePilot:beams(dt)
  local boss = self.stage.boss
  local segments = boss and boss:beamSegments() or {}
  local last = self.lastBeams or {}
  self.lastBeams = {}
  for _, b in ipairs(segments) do
    local before = last[b.muzzle]
    b.turn, b.vx, b.vz = 0, 0, 0
    if before and dt > 0 then
      local cross = before.dx * b.dz - before.dz * b.dx
      local dot = before.dx * b.dx + before.dz * b.dz
      b.turn = math.atan2(cross, dot) / dt
      b.vx, b.vz = (b.x - before.x) / dt, (b.z - before.z) / dt
    end
    self.lastBeams[b.muzzle] = b
  end
  return segments
end

local function segmentDistance(px, pz, ax, az, dx, dz, length)
  local along = clamp((px - ax) * dx + (pz - az) * dz, 0, length)
  local ex, ez = px - ax - dx * along, pz - az - dz * along
  return math.sqrt(ex * ex + ez * ez)
end

-- The cost of a danger passed with `clear` units to spare at `t` seconds
-- from now.
local function dangerCost(clear, t, weight)
  if clear < 0 then return HIT_COST * weight * (1.5 - t / HORIZON) end
  if clear < MARGIN then
    local k = 1 - clear / MARGIN
    return NEAR_COST * weight * k * k * (1 - 0.5 * t / HORIZON)
  end
  return 0
end

-- The dangers whose way over the horizon comes near the stick (sx, sz)'s
-- path from (x, z): their numbers in `near`, and how many. The path keeps
-- inside the box from its start to its end, as the area's sides only stop
-- it.
function StagePilot:nearPath(sx, sz, x, z, pts)
  local area = StagePlayer.AREA
  local ex = clamp(x + sx * StagePlayer.SPEED * HORIZON, area.left, area.right)
  local ez = clamp(z + sz * StagePlayer.SPEED * HORIZON, area.near, area.far)
  local left, right = math.min(x, ex), math.max(x, ex)
  local low, high = math.min(z, ez), math.max(z, ez)
  local x0, x1, z0, z1 = pts.x0, pts.x1, pts.z0, pts.z1
  local near, m = self.near, 0
  for i = 1, pts.n do
    if x0[i] <= right and x1[i] >= left and z0[i] <= high and z1[i] >= low then
      m = m + 1
      near[m] = i
    end
  end
  return near, m
end

-- The nearest passes of the dangers in `near` (the first m) by a machine
-- that moves from (x, z) at (mx, mz) a second for `span` seconds from `t0`:
-- the relative motion is a straight line, so its nearest point to each
-- danger is found at once. Passes closer than the margin are kept in
-- `nearest` with their times in `nearestAt`.
local function passes(x, z, mx, mz, t0, span, pts, near, m, nearest, nearestAt)
  local ptsX, ptsZ, ptsVX, ptsVZ, ptsR = pts.x, pts.z, pts.vx, pts.vz, pts.r
  local sqrt = math.sqrt
  for j = 1, m do
    local i = near[j]
    local vx, vz = ptsVX[i], ptsVZ[i]
    local rx = x - (ptsX[i] + vx * t0)
    local rz = z - (ptsZ[i] + vz * t0)
    local dx, dz = mx - vx, mz - vz
    local len2 = dx * dx + dz * dz
    local u = 0
    if len2 > 0 then
      u = -(rx * dx + rz * dz) / len2
      if u < 0 then u = 0 elseif u > span then u = span end
    end
    local cx, cz = rx + dx * u, rz + dz * u
    local clear = sqrt(cx * cx + cz * cz) - ptsR[i]
    if clear < MARGIN and (not nearest[i] or clear < nearest[i]) then
      nearest[i], nearestAt[i] = clear, t0 + u
    end
  end
end

-- Follows the stick (sx, sz) for the horizon from (x, z); the cost of the
-- dangers met (those met while unhurtable left out; `near` holds the m that
-- can be met) and of the distance to the target, kept along the way. The
-- path is straight but where the area's sides stop the machine: each run
-- of steps at one speed is weighed at once.
function StagePilot:try(sx, sz, x, z, pts, near, m, beams, target, safeUntil)
  local area = StagePlayer.AREA
  local speed = StagePlayer.SPEED * STEP
  local nearest, nearestAt = {}, {}
  local beamNearest, beamAt = {}, {}
  local pathX, pathZ = self.pathX, self.pathZ
  pathX[0], pathZ[0] = x, z
  for k = 1, STEPS do
    pathX[k] = clamp(pathX[k - 1] + sx * speed, area.left, area.right)
    pathZ[k] = clamp(pathZ[k - 1] + sz * speed, area.near, area.far)
  end
  -- The first step that can hurt, and the runs from it on.
  local first = STEPS + 1
  for k = STEPS, 1, -1 do
    if k * STEP > safeUntil then first = k end
  end
  local from = first
  for k = first, STEPS do
    local mx, mz = pathX[k] - pathX[k - 1], pathZ[k] - pathZ[k - 1]
    if k == STEPS or pathX[k + 1] - pathX[k] ~= mx or pathZ[k + 1] - pathZ[k] ~= mz then
      passes(pathX[from - 1], pathZ[from - 1], mx / STEP, mz / STEP, (from - 1) * STEP, (k - from + 1) * STEP,
             pts, near, m, nearest, nearestAt)
      from = k + 1
    end
  end
  local cost = 0
  for k = 1, STEPS do
    local t0, t1 = (k - 1) * STEP, k * STEP
    local nx, nz = pathX[k], pathZ[k]
    if k >= first then
      for j, b in ipairs(beams) do
        if t1 > b.from and t0 < b.to then
          -- Where the beam will be: turned and carried on as it goes now.
          local a = b.turn * t1
          local c, s = math.cos(a), math.sin(a)
          local dx, dz = b.dx * c - b.dz * s, b.dx * s + b.dz * c
          local clear = segmentDistance(nx, nz, b.x + b.vx * t1, b.z + b.vz * t1, dx, dz, b.length)
                        - b.radius - PLAYER_RADIUS - BEAM_ROOM
          if clear < MARGIN and (not beamNearest[j] or clear < beamNearest[j]) then
            beamNearest[j], beamAt[j] = clear, t1
          end
        end
      end
    end
    -- The target: off its band across, and off its depth.
    local ox = math.max(0, math.abs(nx - target.x) - target.band)
    cost = cost + (ox * target.weight + math.abs(nz - target.z) * 0.3) / STEPS
  end
  for i, clear in pairs(nearest) do
    cost = cost + dangerCost(clear, nearestAt[i], pts.w[i])
  end
  for j, clear in pairs(beamNearest) do
    cost = cost + dangerCost(clear, beamAt[j], beams[j].damage / UNIT_DAMAGE)
  end
  -- Room to step aside later.
  local px, pz = pathX[STEPS], pathZ[STEPS]
  local sideRoom = math.min(px - area.left, area.right - px, pz - area.near + 1)
  if sideRoom < EDGE_ROOM then cost = cost + (EDGE_ROOM - sideRoom) * EDGE_COST end
  return cost
end

-- Where the pilot wants to be: x, z, how wide a band across counts as
-- there, and how much being off it costs.
function StagePilot:target(x, z)
  local stage = self.stage
  local item, meetZ, worth = self:pickItem(x, z)
  if item then return { x = item.x, z = meetZ, band = 0.3, weight = 2 * worth } end
  local boss = stage.boss
  if boss then
    local bx, bz = boss:position()
    -- Ahead of the swaying boss by as far as it sways while a shot flies.
    local aim = bx + boss:swaySpeed() * math.max(0, bz - z) / self.shotSpeed
    return { x = aim, z = BOSS_Z, band = BOSS_BAND, weight = 3 }
  end
  local enemy = self:pickEnemy(x, z)
  if enemy then
    local vx = self.seen[enemy] and self.seen[enemy].vx or 0
    local aim = enemy.x + vx * math.max(0, enemy.z - z) / self.shotSpeed
    return { x = aim, z = WAVE_Z, band = ENEMY_BAND, weight = 2 }
  end
  return { x = math.sin(stage.time * 0.9) * 6, z = WAVE_Z, band = 1, weight = 0.5 }
end

-- The pick-up to fetch, where to meet it as it drifts down and what it is
-- worth: a full shield while the shield is not full is worth a detour from
-- anywhere in reach; any other (a shield point, a power item or a bonus)
-- only when it is near and not up among the enemies.
function StagePilot:pickItem(x, z)
  local items = self.stage.waves.items
  if not items then return nil end
  local hurt = self:shield() < StagePlayer.HP
  local area = StagePlayer.AREA
  local best, bestScore, bestZ, bestWorth
  for _, e in ipairs(items.items) do
    local worth = (hurt and Guard.method(e.item, "getItemKind") == FULL_SHIELD) and 3 or 1
    local time = math.abs(e.x - x) / StagePlayer.SPEED
    local meetZ = e.z - ITEM_DRIFT * time
    local near = worth > 1 or (math.abs(e.x - x) + math.abs(meetZ - z) < ITEM_REACH and meetZ < z + ITEM_RISE)
    if near and meetZ > area.near then
      local score = time / worth
      if not bestScore or score < bestScore then
        best, bestScore, bestWorth = e, score, worth
        bestZ = clamp(meetZ, area.near, math.min(area.far, z + (worth > 1 and 2 * ITEM_RISE or ITEM_RISE)))
      end
    end
  end
  return best, bestZ, bestWorth
end

-- The enemy to line up under: the one the shots reach that is nearest
-- across and lowest, kept while it lasts unless another is much nearer.
function StagePilot:pickEnemy(x, z)
  local best, bestScore
  for _, e in ipairs(self.stage.waves.enemies) do
    if e.z - ENEMY_FRONT < self.top - 0.5 and e.z > z then
      local score = math.abs(e.x - x) + math.max(0, e.z - z) * 0.5
      if e == self.enemy then score = score - 3 end
      if not bestScore or score < bestScore then best, bestScore = e, score end
    end
  end
  self.enemy = best
  return best
end

function StagePilot:steer(dt)
  self:watchShots(dt)
  local x, z = self.stage.player:position()
  local pts = self:gather(dt, x, z)
  local beams = self:beams(dt)
  local target = self:target(x, z)
  local safeUntil = self:unhurtableFor()
  local bestCost, bestX, bestZ
  for _, stick in ipairs(STICKS) do
    local near, m = self:nearPath(stick[1], stick[2], x, z, pts)
    local cost = self:try(stick[1], stick[2], x, z, pts, near, m, beams, target, safeUntil)
    if not bestCost or cost < bestCost then bestCost, bestX, bestZ = cost, stick[1], stick[2] end
  end
  return bestX, bestZ, true
end
