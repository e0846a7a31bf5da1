-- The reference for the held enemy bullets: LOVE_SPRITES sprites of a small
-- round image drawn one draw call each, every frame, on a grid over the
-- window. After WARM_UP frames it counts FRAMES frames and prints the
-- process's CPU time and the wall time per frame, then quits.
local COUNT = tonumber(os.getenv("LOVE_SPRITES") or "") or 0
local WARM_UP, FRAMES = 60, 300
local sprite, spots
local frame, cpu0, wall0 = 0, 0, 0

function love.load()
  local size = 24
  local data = love.image.newImageData(size, size)
  data:mapPixel(function(x, y)
    local dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
    local inside = dx * dx + dy * dy <= (size / 2) ^ 2
    return 1, 0, 1, inside and 1 or 0
  end)
  sprite = love.graphics.newImage(data)
  spots = {}
  local w, h = love.graphics.getDimensions()
  local step = math.sqrt(w * h / (COUNT + 1))
  local i = 0
  for y = 0, h, step do
    for x = 0, w, step do
      if i < COUNT then
        i = i + 1
        spots[i] = { x, y }
      end
    end
  end
  while i < COUNT do
    i = i + 1
    spots[i] = { (i * 37) % w, (i * 17) % h }
  end
end

function love.draw()
  love.graphics.clear(0.1, 0.1, 0.2)
  for i = 1, #spots do
    local s = spots[i]
    love.graphics.draw(sprite, s[1], s[2], 0, 1, 1, 12, 12)
  end
  frame = frame + 1
  if frame == WARM_UP then
    cpu0, wall0 = os.clock(), love.timer.getTime()
  elseif frame == WARM_UP + FRAMES then
    local cpu, wall = os.clock() - cpu0, love.timer.getTime() - wall0
    io.stdout:write(string.format("sprites=%d cpu_ms=%.4f wall_ms=%.4f\n", #spots, cpu * 1000 / FRAMES,
                                  wall * 1000 / FRAMES))
    io.stdout:flush()
    love.event.quit()
  end
end
