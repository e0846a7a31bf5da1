-- The stage's collision groups: the player's shots (beam shots, reflect
-- vulcans and beam magnums, the guard's bar among the magnums) against the
-- enemies and the enemies' fire, and the player against the enemies, over
-- lists of bodies that the player and the waves keep up to date. A group
-- whose creator is not offered (the scripts run on the framework alone) is
-- left out.
StageCollision = Instance.class()

-- The sides and the list kind each is kept in.
local SIDES = {
  players = "createRigidBodySphereList",
  shots = "createRigidBodyCapsuleList",
  vulcans = "createRigidBodySphereList",
  magnums = "createRigidBodyCapsuleList",
  enemies = "createRigidBodySphereList",
}

-- The groups of the player's shots against the enemies' fire, by the kind of
-- bullet list they take (StageBullets' lists): the beam shot and the magnum
-- cancel round bullets, the vulcan bounces off them (pushing them away) and
-- off lasers and bendable lasers.
local FIRE_GROUPS = {
  { "createColGroupPlayerBeamShotAndEnemyShotSphere", "shots", "sphere" },
  { "createColGroupPlayerBeamMagunumAndEnemyBulletRigidBodySphere", "magnums", "sphere" },
  { "createColGroupRefVulcanSphereShot", "vulcans", "sphere" },
  { "createColGroupRefVulcanCapsuleLaser", "vulcans", "laser" },
  { "createColGroupRefVulcanBlendLaser", "vulcans", "chain" },
}

function StageCollision:init()
  for side, creator in pairs(SIDES) do
    self[side] = _G[creator]()
  end
  self.enemyList = {}  -- the enemy bodies, in the order they came
  self.groups = {}
  self:join("createColGroupBeamShotEnemySphere", self.shots, self.enemies)
  self:join("createColGroupRefVulcanEnemySphere", self.vulcans, self.enemies)
  self:join("createColGroupBeamMagnumEnemySphere", self.magnums, self.enemies)
  self:join("createColGroupPlayerEnemySphere", self.players, self.enemies)
  -- Enemies and their bullets may hurt the player in a stage.
  setGlobalVariable("PlayerModeCtrl", 1)
end

function StageCollision:join(creator, sideA, sideB)
  local group = Guard.call(creator)
  if not group then return end
  group:setCollisionGroup(sideA, sideB)
  addCollisionGroup(group)
  self.groups[#self.groups + 1] = group
end

-- The player's shots against the enemies' fire in `lists` (kind -> bullet
-- list); once per stage.
function StageCollision:joinEnemyFire(lists)
  if self.fireJoined then return end
  self.fireJoined = true
  for _, g in ipairs(FIRE_GROUPS) do
    local list = lists[g[3]]
    if list then self:join(g[1], self[g[2]], list) end
  end
end

-- Adds or removes a body of one side (a key of SIDES).
-- The player's body is kept too: the enemy bullets' groups test against it.
function StageCollision:add(side, body)
  if not body or not SIDES[side] then return end
  self[side]:push(body)
  if side == "players" then self.playerBody = body end
  if side == "enemies" then self.enemyList[#self.enemyList + 1] = body end
end

function StageCollision:remove(side, body)
  if not body or not SIDES[side] then return end
  self[side]:remove(body)
  if side == "players" and self.playerBody == body then self.playerBody = nil end
  if side == "enemies" then
    for i = #self.enemyList, 1, -1 do
      if self.enemyList[i] == body then table.remove(self.enemyList, i) end
    end
  end
end

-- The enemy bodies in play (not to be changed).
function StageCollision:enemyBodies()
  return self.enemyList
end

-- Where the player's body is: x, z; nil without one.
function StageCollision:playerPosition()
  if not self.playerBody then return nil end
  local x, _, z = Guard.method(self.playerBody, "getPos")
  return x, z
end

-- Takes the groups out of the physics step before the lists go.
function StageCollision:release()
  for _, group in ipairs(self.groups) do
    removeCollisionGroup(group)
  end
  self.groups = {}
  for side in pairs(SIDES) do
    self[side]:clear()
  end
  self.enemyList = {}
  setGlobalVariable("PlayerModeCtrl", 0)
end
