/*
 * Pulls a sphere body toward a point at constant strength and holds it inside a spherical region.
 * beginSubstep turns the point and the power into gravity ahead of the base step; afterCollision
 * flattens and caps the velocity, then has applyMoveLimit push a straying body back with a spring
 * and damper. Lua sets the point, power and limits between steps. The body's radius has to be
 * final before setMoveLimit, which subtracts it. The script object owns the body and deletes it
 * when collected.
 */
#include "player/player_beam_capture.h"

#include <cmath>

#include "col/rk_intersection.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace {

// Compared with squared lengths, so it stands for a distance or speed of about 0.00035.
constexpr float kEpsilon = 1.1920929e-7f;

void* castCapture(void* object, const rk::script::LuaClass& target) {
  return rk::script::castToInterface<PlayerBeamCapture, rk::rigidbody::RigidBodySphere, rk::rigidbody::RigidBody,
                                     rk::policy::SharedObject, rk::policy::IInitialize, rk::policy::IFinalize,
                                     rk::policy::IIsUse, rk::collision::CollisionBody>(object, target);
}

}  // namespace

const rk::script::LuaClass kPlayerBeamCaptureClass{"PlayerBeamCapture", castCapture};

PlayerBeamCapture::PlayerBeamCapture() {
  // Stays invalid until a caller validates it, so a fresh capture is not taken for one in use.
  setValid(false);
  setRadius(1.0f);
  setupTensor();
}

void PlayerBeamCapture::setMoveLimit(const rk::math::Vector4& centre, float r) {
  // applyMoveLimit adds the body's radius back, so r ends up bounding the body's centre: r 10 with
  // radius 1 stores 9, and the push starts beyond 9 + 1 = 10. Should the radius later grow to 2
  // without a new call, it would start beyond 11.
  move_limit_.setRadius(r - getRadius());
  move_limit_.setCenter({centre.x, centre.y, centre.z, 0.0f});
}

void PlayerBeamCapture::beginSubstep() {
  const rk::math::Vector4 d = gravity_point_.minus(getPosition());
  const float lengthSq = rk::math::vec3LengthSq(d);
  // At the gravity point itself there is no direction, and the division below would be by zero.
  // Otherwise an offset of (3, 0, 4) with power 10 is scaled by 10 / 5 to (6, 0, 8), whose length
  // is the power whatever the distance.
  if (lengthSq < kEpsilon)
    setGravity({0.0f, 0.0f, 0.0f, 0.0f});
  else
    setGravity(d.scaled(power_ / std::sqrt(lengthSq)));
  // Called last so that the base step starts with the gravity just set.
  RigidBodySphere::beginSubstep();
}

void PlayerBeamCapture::afterCollision() {
  force_.y = 0.0f;
  rk::math::Vector4 h = getVelocity();
  h.y = 0.0f;
  const float length = rk::math::vec3Length(h);
  // The first test keeps a body at rest from dividing by zero. Velocity (6, 2, 8) with limit 5 is
  // flattened to length 10, then halved to (3, 0, 4). The limit starts at 0, which stops the body
  // until setLimitSpeed is called.
  if (h.x * h.x + h.z * h.z > kEpsilon && length > limit_speed_)
    setVelocity(h.scaled(limit_speed_ / length));
  else
    setVelocity(h);
  // Follows the clearing of force_.y, so a vertical part of the limit's own push is not wiped out.
  applyMoveLimit();
  RigidBodySphere::afterCollision();
}

void PlayerBeamCapture::applyMoveLimit() {
  rk::math::Vector4 limitCentre, bodyCentre, n, pointA, pointB;
  move_limit_.getCenter(limitCentre);
  getCenter(bodyCentre);
  const float rL = move_limit_.getRadius();
  const float rB = getRadius();
  // While the two spheres overlap the body is within its limit and no force is added.
  if (rk::collision::hitSphereSphere(n, pointA, pointB, limitCentre, rL, bodyCentre, rB)) return;
  const rk::math::Vector4 toCentre = limitCentre.minus(bodyCentre);
  const float distance = rk::math::vec3Length(toCentre);
  // Coincident centres overlap whenever the radii are positive; with a
  // non-positive limit there is no direction to push along.
  if (!(distance > 0.0f)) return;
  // Unit vector from the body toward the centre of the region, the direction of the push.
  n = toCentre.divided(distance);
  // The point where the line from the centre to the body meets the limit. With the centre at the
  // origin, radii 9 and 1 and the body at x 12, n is (-1, 0, 0), this point is (10, 0, 0) and the
  // plane constant is 10; the body's centre then lies 2 behind the plane.
  const rk::math::Vector4 onPlane = limitCentre.minus(n.scaled(rL + rB));
  limit_plane_.setPlane(n.x, n.y, n.z, -rk::math::vec3Dot(onPlane, n));
  rk::math::Vector4 normal, points[rk::collision::kMaxPlanePoints], projections[rk::collision::kMaxPlanePoints];
  // The curved limit is treated as a flat wall facing inward, so the ordinary plane contact test
  // yields the points to push at. The cast hands over the body as a plain sphere.
  const int count = rk::collision::checkBodyPlane(normal, points, projections,
                                                  static_cast<const rk::collision::Sphere&>(*this), limit_plane_);
  for (int i = 0; i < count; ++i) {
    rk::math::Vector4 force{0.0f, 0.0f, 0.0f, 0.0f};
    // The force starts from zero for each contact, so one point's push does not leak into the
    // next.
    calcImpact(force, nullptr, normal, points[i], projections[i], limit_spring_, limit_dumper_, 0.0f, 40000.0f);
    addForceAt(points[i], force);
  }
}

namespace {

PlayerBeamCapture* self(lua_State* L, const char* method) {
  auto* capture = rk::script::toLuaObject<PlayerBeamCapture>(L, 1, kPlayerBeamCaptureClass);
  if (!capture) rk::script::reportNullObject(method);
  return capture;
}

// The setter is a template argument, so each use in the table is a plain Lua function without an
// upvalue. A missing capture is reported under the same name for all four setters.
template <void (PlayerBeamCapture::*Set)(float)>
int lua_setFloat(lua_State* L) {
  const float value = rk::script::toFloatArg(L, 2);
  if (PlayerBeamCapture* capture = self(L, "PlayerBeamCapture::lua_setFloat")) (capture->*Set)(value);
  lua_settop(L, 0);
  return 0;
}

int lua_setGravityPoint(lua_State* L) {
  // The point comes as three separate numbers after the object, not as a table; w is held at 0.
  const rk::math::Vector4 point{rk::script::toFloatArg(L, 2), rk::script::toFloatArg(L, 3),
                                rk::script::toFloatArg(L, 4), 0.0f};
  if (PlayerBeamCapture* capture = self(L, "PlayerBeamCapture::lua_setGravityPoint")) capture->setGravityPoint(point);
  lua_settop(L, 0);
  return 0;
}

int lua_setMoveLimit(lua_State* L) {
  const rk::math::Vector4 centre{rk::script::toFloatArg(L, 2), rk::script::toFloatArg(L, 3),
                                 rk::script::toFloatArg(L, 4), 0.0f};
  // The region's radius follows the three centre coordinates.
  const float r = rk::script::toFloatArg(L, 5);
  if (PlayerBeamCapture* capture = self(L, "PlayerBeamCapture::lua_setMoveLimit")) capture->setMoveLimit(centre, r);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kCaptureMethods[] = {
    {"setPower", rk::script::guarded<lua_setFloat<&PlayerBeamCapture::setPower>>},
    {"setGravityPoint", rk::script::guarded<lua_setGravityPoint>},
    {"setMoveLimit", rk::script::guarded<lua_setMoveLimit>},
    {"setLimitSpring", rk::script::guarded<lua_setFloat<&PlayerBeamCapture::setLimitSpring>>},
    {"setLimitDumper", rk::script::guarded<lua_setFloat<&PlayerBeamCapture::setLimitDumper>>},
    {"setLimitSpeed", rk::script::guarded<lua_setFloat<&PlayerBeamCapture::setLimitSpeed>>},
    {nullptr, nullptr},
};

}  // namespace

void PlayerBeamCapture::registerMethods(lua_State* L) {
  rk::rigidbody::lua_rigid_body::registerCommonMethods(L);
  rk::rigidbody::lua_rigid_body::registerSphereMethods(L);
  rk::script::setMethods(L, kCaptureMethods);
}

void PlayerBeamCapture::setMetatable(lua_State* L) {
  // The collector deletes the capture outright, so a raw pointer kept elsewhere must not outlive
  // the script object.
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<rk::script::lua_gcDeleteObject<PlayerBeamCapture, kPlayerBeamCaptureClass>>);
}

int lua_createBeamCapture(lua_State* L) {
  lua_settop(L, 0);
  rk::rigidbody::RigidBodyManager::getInstance();  // reports a missing manager
  // Made with new rather than through the manager's create, as the script object is to be its only
  // owner.
  auto* capture = new PlayerBeamCapture();
  return rk::script::pushLuaObject(L, *capture, capture, kPlayerBeamCaptureClass);
}
