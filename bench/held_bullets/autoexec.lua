-- Enemy bullets held in the stage: the stage's view (cameras, scrolling
-- ground, effects), its collision groups, the player's machine and
-- QUORVANDEL_BENCH_BULLETS round enemy bullets fired through the stage's
-- StageBullets with no speed, on a grid over the play area that leaves the
-- player's surroundings free. Once every bullet shows, "held.txt" holds the
-- number of bullets in flight; the frames go on until the process is ended.
--
-- With QUORVANDEL_BENCH_PILOT set to a number of frames, the auto-play's
-- pilot flies the machine among the bullets, firing. Once every bullet
-- shows, its plan is timed for that many frames (by the process's processor
-- clock: the frame's drawing threads wait while the script runs), and
-- "pilot.txt" holds the median, the 99th percentile and the longest, in ms.
local MODULES = {
  "guard", "autoplay", "frame", "input", "screen", "transition", "menu", "settings",
  "stage_view", "stage_collision", "stage_player", "stage_bullets", "stage_pilot",
}
for _, name in ipairs(MODULES) do
  includeModule("script/game/" .. name)
end

local COUNT = tonumber(os.getenv("QUORVANDEL_BENCH_BULLETS") or "") or 0
local PILOT_FRAMES = tonumber(os.getenv("QUORVANDEL_BENCH_PILOT") or "")
local AREA = { left = -20, right = 20, near = -10, far = 26 }
local PLAYER_CLEARANCE = 4

local function fireGrid(bullets, count)
  local width, depth = AREA.right - AREA.left, AREA.far - AREA.near
  -- A grid with more cells than bullets, as the player's surroundings stay empty.
  local step = math.sqrt(width * depth / (count * 1.1 + 1))
  local fired = 0
  local z = AREA.near
  while fired < count and z <= AREA.far do
    local x = AREA.left
    while fired < count and x <= AREA.right do
      if math.abs(x) + math.abs(z + 3) > PLAYER_CLEARANCE then
        if bullets:fire("sphere", x, z, 0, 0) then fired = fired + 1 end
      end
      x = x + step
    end
    z = z + step
  end
  return fired
end

-- The nearest-rank value below which `share` of the times lie.
local function percentile(times, share)
  local sorted = {}
  for i, t in ipairs(times) do sorted[i] = t end
  table.sort(sorted)
  return sorted[math.max(1, math.ceil(share * #sorted))]
end

local function writePilotTimes(times)
  local file = io.open("pilot.txt", "w")
  file:write(string.format("median_ms %.4f\np99_ms %.4f\nmax_ms %.4f\nframes %d\n",
    percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1), #times))
  file:close()
end

local function allShown(bullets)
  for _, b in ipairs(bullets.live) do
    if not b.shown then return false end
  end
  return true
end

function main()
  setFixFrame(true)
  local view = StageView.new()
  local collision = StageCollision.new()
  local player = StagePlayer.new(collision)
  local bullets = StageBullets.new(collision)
  fireGrid(bullets, COUNT)
  local stage = { player = player, waves = { bullets = bullets, enemies = {} }, time = 0 }
  local pilot = PILOT_FRAMES and StagePilot.new(stage)
  local times = {}
  local marked = false
  while true do
    view:update(Frame.dt, 12)
    stage.time = stage.time + Frame.dt
    local sx, sz, firing = 0, 0, false
    if pilot then
      local from = os.clock()
      sx, sz, firing = pilot:steer(Frame.dt)
      if marked and #times < PILOT_FRAMES then
        times[#times + 1] = (os.clock() - from) * 1000
        if #times == PILOT_FRAMES then writePilotTimes(times) end
      end
    end
    player:update(Frame.dt, sx, sz, firing)
    bullets:update(Frame.dt)
    if not marked and allShown(bullets) then
      marked = true
      local file = io.open("held.txt", "w")
      file:write(tostring(#bullets.live))
      file:close()
    end
    Frame.next()
  end
end

entryCoRoutine("main")
