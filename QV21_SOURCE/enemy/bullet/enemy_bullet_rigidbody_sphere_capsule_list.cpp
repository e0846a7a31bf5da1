/*
 * Lays a chain of capsule bodies along the path flown by a sphere bullet. Each makeLine call
 * appends the head's position to the trail, feeds the newest stretch to the line converter, and
 * fits the chain to the capsule records that come out. Bodies are reused from one rebuild to the
 * next; only the difference in number is created or released. The Lua functions read points and
 * capsules from the converter's last result, not from the bodies.
 */
#include "enemy/bullet/enemy_bullet_rigidbody_sphere_capsule_list.h"

#include "math/rk_vector.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace {

using rk::math::Vector4;
using rk::rigidbody::RigidBodyCapsule;

constexpr const char* kSource = "QV21_SOURCE/enemy/bullet/enemy_bullet_rigidbody_sphere_capsule_list";
constexpr float kEpsilon = 1.1920929e-7f;

}  // namespace

const rk::script::LuaClass EnemyBulletRigidBodySphereCapsuleList::kLuaClass{
    "EnemyBulletRigidBodySphereCapsuleList", enemy_bullet::castBullet<EnemyBulletRigidBodySphereCapsuleList>};

EnemyBulletRigidBodySphereCapsuleList::~EnemyBulletRigidBodySphereCapsuleList() { releaseChain(85); }

// Releases from the back until keep bodies remain, so the first ones hold their places and match
// the records by index. Each pointer leaves the vector before its release, so the chain never
// lists a body already given back.
void EnemyBulletRigidBodySphereCapsuleList::releaseChain(int line, std::size_t keep) {
  while (chain_.size() > keep) {
    RigidBodyCapsule* body = chain_.back();
    chain_.pop_back();
    if (body) body->release(kSource, line);
  }
}

host::HResult EnemyBulletRigidBodySphereCapsuleList::initialize() {
  const host::HResult result = EnemyBulletRigidBodySphere::initialize();
  // Set after the base initialise, so that this value is the one that stands. The steps below run
  // even when the base call failed; its result is still returned.
  setGravity({0.0f, 0.0f, 0.0f, 0.0f});
  releaseChain(85);
  // Without this, a reused bullet would draw its first line back to where its former flight ended.
  trail_.clear();
  return result;
}

void EnemyBulletRigidBodySphereCapsuleList::finalize() {
  EnemyBulletRigidBodySphere::finalize();
  releaseChain(85);
}

void EnemyBulletRigidBodySphereCapsuleList::makeLine() {
  if (!isValid()) return;
  // Must come before feedConverter, which takes the last entry as the head and needs at least one.
  trail_.push_back(getPosition());
  feedConverter();
  converter_.convert(getRadius(), length_, kSampleStep);
  layChain();
}

// Walks the trail backwards, adding up the arc. With positions at x = 0, 1, 2, 3 and a length of
// 1.5, it passes 3, then 2 (arc 1), then 1 (arc 2) and stops; 0 is left out. The point that
// crosses the length is included, so the path covers all of it.
void EnemyBulletRigidBodySphereCapsuleList::feedConverter() {
  const Vector4& head = trail_.back();
  converter_.moveTo(head.x, head.y, head.z);
  float arc = 0.0f;
  // The test lowers i before the body runs, so the first point visited is the one before the head.
  // A trail of one point skips the loop.
  for (std::size_t i = trail_.size() - 1; i-- > 0;) {
    const Vector4& p = trail_[i];
    const Vector4 step = p.minus(trail_[i + 1]);
    converter_.lineTo(p.x, p.y, p.z);
    // A head that hardly moved adds no arc, so the end test can be skipped too.
    if (rk::math::vec3LengthSq(step) < kEpsilon) continue;
    arc += rk::math::vec3Length(step);
    if (!(arc < length_)) break;
  }
}

// Matches body i to record i. With 3 bodies and 5 records, three are moved and two created; if the
// next rebuild has 2 records, the last three are released.
void EnemyBulletRigidBodySphereCapsuleList::layChain() {
  const auto& records = converter_.capsules();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const rk::util::LineConvert::Capsule& record = records[i];
    if (i == chain_.size()) {
      rk::rigidbody::RigidBodyManager::getInstance();
      RigidBodyCapsule* body = rk::rigidbody::RigidBodyManager::create<RigidBodyCapsule>();
      // The body must stay where it is laid until the next rebuild, so it gets no gravity.
      body->setGravity({0.0f, 0.0f, 0.0f, 0.0f});
      chain_.push_back(body);
    }
    RigidBodyCapsule* body = chain_[i];
    body->setRadius(record.radius);
    body->setAxisVector(rk::math::vec3Normalize(record.axis));
    body->setBaseAxis(record.axis);
    body->setPosition(record.centre);
    // Follows the new axis and position, so that the matrix is built from them.
    body->updateWorldMatrix();
    body->setHeight(record.half_length);
    body->setValid(true);
  }
  // Drops the bodies beyond the last record; with no records, the whole chain goes.
  releaseChain(142, records.size());
}

namespace {

EnemyBulletRigidBodySphereCapsuleList* selfArg(lua_State* L, const char* method) {
  auto* chain = enemy_bullet::toBullet<EnemyBulletRigidBodySphereCapsuleList>(L, 1);
  if (!chain) rk::script::reportNullObject(method);
  return chain;
}

// The new length shows at the next makeLine; the chain already laid keeps its shape.
int lua_setLength(lua_State* L) {
  const float length = rk::script::toFloatArg(L, 2);
  if (auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_setLength")) chain->setLength(length);
  lua_settop(L, 0);
  return 0;
}

int lua_setCapsuleLength(lua_State* L) {
  const float length = rk::script::toFloatArg(L, 2);
  if (auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_setCapsuleLength"))
    chain->setCapsuleLength(length);
  lua_settop(L, 0);
  return 0;
}

int lua_makeLine(lua_State* L) {
  if (auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_makeLine")) chain->makeLine();
  lua_settop(L, 0);
  return 0;
}

template <std::size_t (*Count)(const EnemyBulletRigidBodySphereCapsuleList&)>
int lua_count(lua_State* L) {
  auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_getSize");
  // A wrong object counts as 0, so the script receives a number in either case.
  const std::size_t count = chain ? Count(*chain) : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, static_cast<lua_Integer>(count));
  return 1;
}

std::size_t pointCount(const EnemyBulletRigidBodySphereCapsuleList& chain) { return chain.points().size(); }
std::size_t capsuleCount(const EnemyBulletRigidBodySphereCapsuleList& chain) { return chain.capsules().size(); }

// A 1-based index; one outside the range gives no results.
bool indexArg(lua_State* L, std::size_t count, std::size_t& index) {
  const std::int64_t n = rk::script::toInt64Arg(L, 2);
  // The sign is tested before the unsigned cast, which would turn a negative index into a huge
  // one. With a count of 4, indices 1 to 4 become 0 to 3, while 0 and 5 are refused.
  if (n < 1 || static_cast<std::uint64_t>(n) > count) return false;
  index = static_cast<std::size_t>(n - 1);
  return true;
}

int lua_getPoint(lua_State* L) {
  auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_getPoint");
  std::size_t i = 0;
  // The index must be read before lua_settop clears the arguments. The null test comes first
  // because the count is taken from the object.
  const bool found = chain && indexArg(L, chain->points().size(), i);
  lua_settop(L, 0);
  if (!found) return 0;
  const Vector4& p = chain->points()[i];
  lua_pushnumber(L, p.x);
  lua_pushnumber(L, p.y);
  lua_pushnumber(L, p.z);
  return 3;
}

int lua_getCapsule(lua_State* L) {
  auto* chain = selfArg(L, "EnemyBulletRigidBodySphereCapsuleList::lua_getCapsule");
  std::size_t i = 0;
  const bool found = chain && indexArg(L, chain->capsules().size(), i);
  lua_settop(L, 0);
  if (!found) return 0;
  const rk::util::LineConvert::Capsule& c = chain->capsules()[i];
  // This order is what scripts rely on: radius, half-length, axis x, y, z, centre x, y, z. It must
  // agree with the 8 returned below.
  for (float v : {c.radius, c.half_length, c.axis.x, c.axis.y, c.axis.z, c.centre.x, c.centre.y, c.centre.z})
    lua_pushnumber(L, v);
  return 8;
}

const rk::script::NamedBinding kChainMethods[] = {
    {"setLength", rk::script::guarded<lua_setLength>},
    {"setCapsuleLength", rk::script::guarded<lua_setCapsuleLength>},
    {"makeLine", rk::script::guarded<lua_makeLine>},
    {"getPointSize", rk::script::guarded<lua_count<pointCount>>},
    {"getPoint", rk::script::guarded<lua_getPoint>},
    {"getCapsuleSize", rk::script::guarded<lua_count<capsuleCount>>},
    {"getCapsule", rk::script::guarded<lua_getCapsule>},
    {nullptr, nullptr},
};

}  // namespace

void EnemyBulletRigidBodySphereCapsuleList::registerMethods(lua_State* L) {
  EnemyBulletRigidBodySphere::registerMethods(L);
  rk::script::setMethods(L, kChainMethods);
}

int lua_createEnemyBulletRigidBodySphereCapsuleList(lua_State* L) {
  return enemy_bullet::createBullet<EnemyBulletRigidBodySphereCapsuleList>(L);
}
