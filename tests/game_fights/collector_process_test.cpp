// The sample stage flown by its auto pilot with a full collection of the
// scripts' garbage before every frame, and with every kind of game object
// made, linked into the running stage and dropped again and again. The
// collector may free what a script drops in any order at any time: each run
// must end with exit code 0 and an empty error log (built with the address
// sanitizer, a use after free ends the run with an error).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game_fights/stage_folder.h"
#include "support/figures.h"
#include "support/game_run.h"
#include "support/temp_dir.h"

namespace {

// Every wait for a frame collects first; the stage's collision is kept in
// LIVE_COLLISION for the code that links objects into it.
constexpr char kCollectEveryFrame[] = R"(
local yieldFrame = coroutine.yield
coroutine.yield = function(...)
  collectgarbage()
  if EVERY_FRAME then EVERY_FRAME() end
  return yieldFrame(...)
end
local initCollision = StageCollision.init
function StageCollision:init(...)
  initCollision(self, ...)
  LIVE_COLLISION = self
end
)";

// Makes one object of every kind the game's libraries create, links each the
// way a stage links it (into the running stage's lists and groups where it
// has them), and drops them all: only the locals hold them.
constexpr char kDropEveryKind[] = R"(
local function dropEveryKind(stage)
  local far = 60
  -- The game core and the player's things.
  local manager, config = getGameManager(), createGameConfig()
  local actor = createActorBody(6, 1)
  local pilot = createPlayerActor() pilot:setHpMax(5) pilot:setHp(5)
  local pilotBody = createPlayerColRigidBody() pilotBody:setOwner(pilot) pilotBody:setPos(far, 0, far)
  pilotBody:setValid(true)
  local shot = createBulletBeamShot() shot:setPos(far, 0, far) shot:setValid(true)
  stage:add("shots", shot)
  local magnum = createBeamMagnum() magnum:setPos(far, 0, far)
  local capture = createBeamCapture()
  local scope = createRangeScope(30)
  local attack = createRangeAttack() attack:setRangeScope(scope) attack:setPlayer(pilot)
  local look = createGfxModel()
  local laser = look:createLaser()
  local vulcan = createReflectVulcan() vulcan:setGfxLaser(laser) vulcan:setPos(far, 0, far) vulcan:setValid(true)
  vulcan:getGfxLaser():setWidth(0.5)
  local vulcanSync = createSyncReflectVulcan() vulcanSync:setRigidBodySphere(vulcan)
  local vulcans = createRigidBodySphereList() vulcans:push(vulcan)

  -- Enemies, their bodies and their bullets.
  local enemy = getGameManager():getEnemyManager():createEnemy(0)
  enemy:setHpMax(5) enemy:setHp(5)
  local sphere = createEnemyRigidBodySphere() sphere:setOwner(enemy) sphere:setPos(far, 0, far) sphere:setValid(true)
  enemy:entryRootSphereBody(sphere)
  stage:add("enemies", sphere)
  local capsule = createEnemyRigidBodyCapsule() capsule:setOwner(enemy) capsule:setPos(far, 0, far)
  capsule:setValid(true)
  local box = createEnemyRigidBodyOBB() box:setOwner(enemy) box:setPos(far, 0, far) box:setValid(true)
  local capsules = createRigidBodyCapsuleList() capsules:push(capsule)
  local boxes = createRigidBodyOBBList() boxes:push(box)
  local flush = createEnemyFlushModel(enemy, 0)
  local bullets = {
    sphere = createEnemyBulletRigidBodySphere(), capsule = createEnemyBulletRigidBodyCapsule(),
    box = createEnemyBulletRigidBodyOBB(), laser = createEnemyBulletRigidBodyLaserCapsule(),
    chain = createEnemyBulletRigidBodySphereCapsuleList(),
  }
  for _, b in pairs(bullets) do b:setPos(far, 0, far) end
  bullets.laser:setGfxCapsuleLaser(look:createCapsuleLaser())
  bullets.capsule:finalize()
  local lists = {
    sphere = createEnemyBulletRigidBodySphereList(), capsule = createEnemyBulletRigidBodyCapsuleList(),
    box = createEnemyBulletRigidBodyOBBList(), laser = createEnemyBulletRigidBodyLaserCapsuleList(),
    chain = createEnemyBulletRigidBodySphereCapsuleListList(),
  }
  for kind, list in pairs(lists) do list:push(bullets[kind]) end
  local beamBox = createSyncBeamOBB() beamBox:setValid(false)
  lists.box:push(beamBox)
  local shapes = { castEnemyRigidBodySphereToCollisionBody(sphere), castEnemyRigidBodyCapsuleToCollisionBody(capsule),
                   castEnemyRigidBodyOBBToCollisionBody(box) }
  local actorBody = createEnemyBulletActorBody(1)
  local display = createEnemyBulletDisplayBillboard()
  display:setBillBoardChip(look:createBillBoard():createBillboardChip())

  -- Groups over those lists and the stage's own, registered and dropped.
  local player = stage.playerBody
  local function register(group) addCollisionGroup(group) return group end
  local groups = {}
  for creator, list in pairs({
    createColGroupPlayerEnemyBulletSphere = lists.sphere, createColGroupPlayerEnemyBulletCapsule = lists.capsule,
    createColGroupPlayerEnemyBulletOBB = lists.box, createColGroupPlayerEnemyBulletLaserCapsule = lists.laser,
    createColGroupPlayerEnemyBulletCapsuleLaserList = lists.chain,
  }) do
    local group = _G[creator]()
    if player then group:setPlayer(player) end
    group:setBulletList(list)
    groups[#groups + 1] = register(group)
  end
  for creator, sides in pairs({
    createColGroupRefVulcanEnemySphere = { vulcans, stage.enemies },
    createColGroupRefVulcanEnemyCapsule = { vulcans, capsules },
    createColGroupRefVulcanEnemyOBB = { vulcans, boxes },
    createColGroupBeamShotEnemyCapsule = { stage.shots, capsules },
    createColGroupBeamShotEnemyOBB = { stage.shots, boxes },
    createColGroupBeamMagnumEnemySphere = { createRigidBodyCapsuleList(), stage.enemies },
    createColGroupPlayerEnemyCapsule = { stage.players, capsules },
    createColGroupPlayerEnemyOBB = { stage.players, boxes },
    createColGroupRefVulcanSphereShot = { vulcans, lists.sphere },
    createColGroupRefVulcanCapsuleLaser = { vulcans, lists.laser },
    createColGroupRefVulcanOBB = { vulcans, lists.box },
    createColGroupRefVulcanBlendLaser = { vulcans, lists.chain },
    createColGroupPlayerBeamShotAndEnemyShotSphere = { stage.shots, lists.sphere },
    createColGroupPlayerBeamMagunumAndEnemyBulletRigidBodySphere = { createRigidBodyCapsuleList(), lists.sphere },
  }) do
    local group = _G[creator]()
    group:setCollisionGroup(sides[1], sides[2])
    groups[#groups + 1] = register(group)
  end
  -- One group never registered, one registered and taken out again.
  createColGroupBeamShotEnemySphere():setCollisionGroup(stage.shots, stage.enemies)
  removeCollisionGroup(register(createColGroupPlayerEnemySphere()))

  -- Items.
  local item = createItemHandle() item:setPos(far, 0, far) item:setValid(true)
  local items = createItemList() items:push(item) items:push(item)
  local pickUp = createPlayerHitItem()
  if player then pickUp:setPlayerRigidBody(player) end
  pickUp:setItemRigidBodyList(items)
  register(pickUp)

  -- Status pieces on a window of their own; the unit is the stage's.
  local unit = createGameStatusUnit()
  local hud = createGfxModel()
  local window = hud:createWindow()
  unit:entryComboGaugeWindowItem(window:createGauge())
  unit:entryShieldGaugeWindowItem(window:createGauge())
  local combo = createGameStatusComboGauge(hud, 30)
  local score = createGameStatusScoreDisplay(hud)
  combo:entryNotifyComboEndToScoreDisplay(score)
  local xField = createGameStatusXFieldGauge(hud)
  local shield = createGameStatusShiledGauge()
  local gauge = createStatusGauge(hud, 2)

  -- Synchronisers, cameras and flush groups.
  local model = createModel()
  model:load("model/bullet/bullet.mdl")
  local capsuleSync = createSyncMapModelCapsule() capsuleSync:setModel(model) capsuleSync:setCapsule(capsule)
  local boxSync = createSyncModelFrameOBB() boxSync:setModelAndCollision(model, box, "root")
  local coreSync = createSyncBoss01CenterSphereCollsion() coreSync:setModelAndCollision(model, sphere, "root")
  local beam = createSyncBeamCapsule() beam:setModelFrame(model, "root") beam:setValid(false)
  lists.capsule:push(beam)
  local beamSync = createSyncBodyCapsuleBeam() beamSync:setRigidBodyCapsule(bullets.laser)
  local mapCamera = createLinkMapCameraObject()
  local flushRange = createFlushModelAndRangeScope() flushRange:setGroupA(model) flushRange:setGroupB(scope)
  joinGfxModelList(hud, look:createLaser())
end

local round = 0
EVERY_FRAME = function()
  round = round + 1
  if LIVE_COLLISION and round % 45 == 0 then dropEveryKind(LIVE_COLLISION) end
end
)";

// The game's autoexec with the scene flow replaced by one stage, the test's
// chunk run after the game's modules are in.
std::string stageAutoexec(const std::string& chunk) {
  // The script is read from the source tree at run time and edited only in memory, so the file
  // itself stays as it is. An empty string is the sign of failure: it comes back when either
  // marker text below can't be found, and playStage checks for it.
  std::string autoexec = rktest::readBytes(std::string(RK_SOURCE_DIR) + "/data/script/autoexec.lua");
  // This text must match the script's call character for character, quotes included. If the call
  // is reworded there, the search fails and the result is empty, so the title flow is never run by
  // mistake.
  const std::string flow = "SceneFlow.run(\"title\")";
  const std::size_t at = autoexec.find(flow);
  if (at == std::string::npos) return {};
  // The replacement is 6 characters shorter than the call (16 against 22), so everything behind it
  // moves. That is why the position of main is looked up only after this step: an offset taken
  // earlier and lying behind the call would be 6 too large.
  autoexec.replace(at, flow.size(), "StageScene.run()");
  const std::size_t main = autoexec.find("function main()");
  if (main == std::string::npos) return {};
  // The chunk goes in at file level, right in front of main, so its statements run while the
  // autoexec is being loaded. StageCollision must already exist there because the chunk reads its
  // init, and the wrapped coroutine.yield must be in place before main first waits. The added
  // newline keeps the chunk's last line apart from the function keyword.
  return autoexec.insert(main, chunk + "\n");
}

// The number of seconds serves twice: it is the play time asked of the game and it sets the time
// limit for the process. The caller owns the folder and must keep it alive until it has checked
// the run, since the logs are looked up there.
rktest::GameRun playStage(const rktest::TempDir& dir, const std::string& chunk, int seconds) {
  const std::string autoexec = stageAutoexec(chunk);
  // These are EXPECT checks because the function returns a value, and gtest's ASSERT macros return
  // without one. A failed preparation is therefore recorded first and the run still goes ahead.
  EXPECT_FALSE(autoexec.empty());
  EXPECT_TRUE(stagetest::prepareStageFolder(dir, autoexec, true));
  rktest::writeGameConfig(dir, "SCREEN_SIZE = (320,180)\r\n");
  // The play time travels as a NAME=value text, so 20 seconds become QUORVANDEL_AUTOPLAY=20.
  rktest::GameRunOptions options{dir.file("data"), {"QUORVANDEL_AUTOPLAY=" + std::to_string(seconds)}};
  // The limit grows with the play time because a full collection before each wait makes frames
  // slow. 20 seconds of play may take 520 seconds of real time, and 15 may take 420.
  return rktest::runGame(dir, options, std::chrono::seconds(120 + 20 * seconds));
}

// 20 seconds of play in the suite; RK_COLLECTOR_SECONDS asks for a longer run.
int collectorSeconds() {
  // getenv gives null for a variable that isn't set, and atoi must not be called with null, so
  // that case is turned into 0 first.
  const char* seconds = std::getenv("RK_COLLECTOR_SECONDS");
  const int asked = seconds ? std::atoi(seconds) : 0;
  // atoi gives 0 for text that doesn't start with a number, so an unset variable, an empty one,
  // "abc", "0" and "-5" all end up at 20. A larger value also stretches the time limit: 600 gives
  // 12120 seconds.
  return asked > 0 ? asked : 20;
}

// Only the first chunk is used here. EVERY_FRAME stays nil, so the wrapper just collects and
// waits, and what is put under strain is the garbage that the stage's own scripts leave behind.
TEST(Collector, TheStagePlaysWithACollectionBeforeEveryFrame) {
  rktest::TempDir dir;
  const int seconds = collectorSeconds();
  const rktest::GameRun run = playStage(dir, kCollectEveryFrame, seconds);
  stagetest::expectCleanExit(dir, run);
  EXPECT_EQ(run.errors, "");
  // The stage ran the time asked for (its loading frames aside).
  const std::size_t summary = run.output.find("autoplay summary: ");
  // This has to be an ASSERT: substr throws when it is given npos, so the test must stop here if
  // the summary is absent.
  ASSERT_NE(summary, std::string::npos) << run.output;
  // Parsing starts at the summary's label, which keeps figures printed before it out of the map. A
  // summary without a seconds figure reads as 0 through the map's operator[]. With the default of
  // 20 seconds, 18 are enough.
  EXPECT_GE(rktest::parseFigures(run.output.substr(summary))["seconds"], seconds - 2) << run.output;
}

// The wrapper collects first, then calls EVERY_FRAME, then waits. Objects made in round 45 thus
// lose their locals just after a forced collection, and the next forced one comes at the following
// wait, so whatever runs in between can still meet them through lists and groups. Rounds count
// waits through the wrapper, by whichever coroutine, and every 45th one that finds a live
// collision makes a new set: 45, 90, 135 and so on.
TEST(Collector, ObjectsOfEveryKindDroppedMidStageAreCollectedSafely) {
  rktest::TempDir dir;
  // One operand must be a std::string, since two character arrays can't be joined with a plus. The
  // second chunk relies on the first for both its calls and LIVE_COLLISION. The 15 seconds are
  // fixed and don't follow RK_COLLECTOR_SECONDS.
  const rktest::GameRun run = playStage(dir, std::string(kCollectEveryFrame) + kDropEveryKind, 15);
  stagetest::expectCleanExit(dir, run);
  EXPECT_EQ(run.errors, "");
}

}  // namespace
