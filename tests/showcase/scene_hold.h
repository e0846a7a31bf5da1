// Holding the game still while the test photographs a scene. The hook's Lua
// calls holdForPhotograph(name) right after a frame was drawn and shown: it
// writes "shot-<name>.ready" and opens "shot-<name>.done", a named pipe the
// test made, which blocks the game until the test opens the pipe's other end
// (releaseHold). No frame runs while the game is held, so the picture is the
// frame as the game drew it, and what follows runs as it would have without
// the photograph: a hold that yielded frames instead let the framework's
// tasks (the chain banner's slide, the combo timer) run on for as long as the
// photograph took, which the machine's load decided. The clocks that the
// pictures follow start with the title (kClocksFromTheTitle), for the same
// reason.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/wait_until.h"

namespace showcase {

// Prepended to a hook that holds scenes.
constexpr char kHoldForPhotograph[] = R"(
local function holdForPhotograph(name)
  local ready = io.open("shot-" .. name .. ".ready", "w")
  ready:write("1")
  ready:close()
  local done = io.open("shot-" .. name .. ".done", "r")
  if done then
    done:read("*a")
    done:close()
  end
end
)";

// Prepended to a hook whose pictures follow the game's clocks: they start
// with the title (the stars' drift, and the auto-play's time, which decides
// how long the stage is flown), since the frames that loading the sound
// effects takes before it vary with the load of the machine.
constexpr char kClocksFromTheTitle[] = R"(
local clocksStarted = false
local advanceAutoPlay = AutoPlay.advance
AutoPlay.advance = function(dt)
  if clocksStarted then return advanceAutoPlay(dt) end
end
local runTitle = TitleScene.run
TitleScene.run = function(...)
  if not clocksStarted then clocksStarted, Frame.time = true, 0 end
  return runTitle(...)
end
)";

// Prepended to a hook that acts at frames of the title: onTitleFrames(step)
// has step(frames, frameNext) run in place of each frame once the title has
// started, `frames` counting them from 1; step calls frameNext to draw and
// show the frame.
constexpr char kOnTitleFrames[] = R"(
local function onTitleFrames(step)
  local frames = nil
  local runTitle = TitleScene.run
  TitleScene.run = function(...) frames = frames or 0 return runTitle(...) end
  local frameNext = Frame.next
  Frame.next = function()
    if not frames then return frameNext() end
    frames = frames + 1
    step(frames, frameNext)
  end
end
)";

// A hook that holds the title at its tenth frame ("title"), so the window
// shows a picture; the title then runs on.
inline std::string titleHeldAtItsTenthFrame() {
  return kHoldForPhotograph + std::string(kOnTitleFrames) + R"(
onTitleFrames(function(frames, frameNext)
  frameNext()
  if frames == 10 then holdForPhotograph("title") end
end)
)";
}

// Makes the "shot-<scene>.done" pipes in the game's folder `data`; false
// when one cannot be made.
inline bool makeHoldPipes(const std::string& data, const std::vector<std::string>& scenes) {
  for (const std::string& scene : scenes)
    if (mkfifo((data + "/shot-" + scene + ".done").c_str(), 0600) != 0) return false;
  return true;
}

// Waits until the game `pid` holds at `scene` (it wrote "shot-<scene>.ready"
// in its folder `data`); false when it ended or the limit (scaled for the
// build) passed first.
inline bool waitHeld(const std::string& data, pid_t pid, const std::string& scene,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
  return rktest::waitUntil(pid, limit, [&] { return std::filesystem::exists(data + "/shot-" + scene + ".ready"); });
}

// Lets the game held at `scene` go on: opens the pipe's writing end once the
// game has opened its reading end (the game writes ".ready" just before) and
// closes it. False when the game never came to the pipe within 10 s.
inline bool releaseHold(const std::string& data, const std::string& scene) {
  const std::string pipe = data + "/shot-" + scene + ".done";
  bool written = false;
  rktest::waitUntil(
      std::chrono::seconds(10),
      [&] {
        // Without a reader a non-blocking open fails (ENXIO) instead of waiting.
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return false;
        written = write(fd, "1", 1) == 1;
        close(fd);
        return true;
      },
      std::chrono::milliseconds(10));
  return written;
}

}  // namespace showcase
