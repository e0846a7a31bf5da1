// The method families of rigid-body script objects: the common family every
// body registers and the sphere, capsule and box families. Each method reads
// its arguments and leaves only its results on the stack; an argument 1 that
// is not a body of the family's kind is reported and ignored. The script
// objects a body links (model, shape, sync body, hooks, parent) stay
// reachable from the body's own object while the link holds.
#include <cstddef>

#include "col/rk_collision_plane.h"
#include "kernel/rk_error_log.h"
#include "math/rk_quaternion.h"
#include "rigidbody/rk_rigidbody_shapes.h"
#include "rk_script_rigidbody_internal.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_shared_methods.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace rk::script::rigidbody {

using rk::rigidbody::RigidBody;
using rk::rigidbody::RigidBodyCapsule;
using rk::rigidbody::RigidBodyOBB;
using rk::rigidbody::RigidBodySphere;

// Lets Lua scripts drive rigid bodies through C functions grouped into one table per family. A
// call reads its arguments, resolves argument 1 to a native body through self, acts on that body,
// and empties the stack before pushing results. Methods that link another script object to a body
// also record that object, so Lua's collector cannot take it while the body still points at it.
// The sphere, capsule and box classes carry a cast, which lets one object pass as a plain body in
// the common methods and as its own shape in the shape methods. A shape object therefore needs the
// common registration as well as its own.
const LuaClass kRigidBodyClass{"rk::rigidbody::RigidBody"};
const LuaClass kImpactParameterClass{"rk::rigidbody::ImpactParameter"};
const LuaClass kGModelClass{"rk::gfx::GModel"};
const LuaClass kSyncBodyClass{"rk::rigidbody::ISyncBody"};
const LuaClass kSyncSimStartClass{"rk::rigidbody::ISyncSimStart"};
const LuaClass kSyncSimInitClass{"rk::rigidbody::ISyncSimInit"};
const LuaClass kSyncSimConstClass{"rk::rigidbody::ISyncSimConst"};
const LuaClass kSyncSimExecClass{"rk::rigidbody::ISyncSimExec"};
const LuaClass kSyncSimExecedClass{"rk::rigidbody::ISyncSimExeced"};
const LuaClass kSyncSimFlushClass{"rk::rigidbody::ISyncSimFlush"};

// A body object answers the shared interfaces, the plain body and its shape body.
template <class T>
void* castBody(void* object, const LuaClass& target) {
  // The object arrives as an untyped pointer, so it has to be taken as the concrete T before any
  // conversion to a base. With several bases a base part can lie at a different address than the
  // whole object, and reusing the raw pointer for it would be wrong.
  return castToInterface<T, T, RigidBody, policy::SharedObject, policy::IInitialize, policy::IFinalize, policy::IIsUse>(
      object, target);
}

// These three classes carry a cast function, unlike the plain ones above. Through it a sphere
// object satisfies self<RigidBody> for setPos and self<RigidBodySphere> for setRadius.
const LuaClass kRigidBodySphereObjectClass{"rk::rigidbody::RigidBodySphere", castBody<RigidBodySphere>};
const LuaClass kRigidBodyCapsuleObjectClass{"rk::rigidbody::RigidBodyCapsule", castBody<RigidBodyCapsule>};
const LuaClass kRigidBodyOBBObjectClass{"rk::rigidbody::RigidBodyOBB", castBody<RigidBodyOBB>};

}  // namespace rk::script::rigidbody

namespace rk::rigidbody::lua_rigid_body {

namespace {

using math::Vector4;
using script::toFloatArg;
using script::toLuaObject;

// Joins two string literals at compile time, so the argument must itself be a literal:
// RK_COMMON("setPos") gives "rk::rigidbody::lua_rigid_body::lua_Common_setPos".
#define RK_COMMON(name) "rk::rigidbody::lua_rigid_body::lua_Common_" name

// Where the methods report an object argument they cannot use.
constexpr const char* kHeader = "include/rigidbody/rk_rigidbody";

using rk::script::pushNumbers;
using rk::script::pushXYZ;
using rk::script::toXYZArgs;

// Resolves argument 1 to a T, or logs the method's name and returns null. Callers must test the
// result, and must call this before lua_settop(L, 0), which removes the argument it reads.
template <class T>
T* self(lua_State* L, const char* name) {
  T* body = toLuaObject<T>(L, 1, script::interfaceClass<T>());
  if (!body) script::reportNullObject(name);
  return body;
}

// ------------------------------------------------------------ common family

// Argument 2 as a link: nil clears it (when `nilClears`), an object of the
// interface sets it (and is kept reachable as `key`), anything else is
// reported and changes nothing.
template <class Link>
int setLink(lua_State* L, const char* name, const char* key, int line, bool nilClears, void (RigidBody::*set)(Link*)) {
  RigidBody* body = self<RigidBody>(L, name);
  // Nil is tested apart from the conversion because link is null both for nil and for an unusable
  // object. A missing argument has type LUA_TNONE, not LUA_TNIL, so it counts as unusable and does
  // not clear the link.
  const bool isNil = lua_type(L, 2) == LUA_TNIL;
  Link* link = toLuaObject<Link>(L, 2, script::interfaceClass<Link>());
  // With nilClears true, nil gives a null link and passes, so the setter receives nullptr. With
  // nilClears false the same nil fails the test and is logged, leaving the old link in place.
  if (body && ((isNil && nilClears) || link)) {
    (body->*set)(link);
    // The setter runs first, so the body has already let go of the old object when its record is
    // replaced. Until then the new object is held by its stack slot, which is why the stack is
    // cleared last.
    script::rigidbody::keepLinked(L, key, 2);
  } else if (body) {
    // Reached only with a usable body; a bad argument 1 was already reported by self and is not
    // logged twice.
    debug::writeErrorLog(kHeader, line, name);
  }
  lua_settop(L, 0);
  return 0;
}

// Forgets the script object behind a link the method clears.
void forgetLinked(lua_State* L, const char* key) {
  // The nil is pushed on top and passed by its index, so this works whatever number of arguments
  // the script gave. The caller clears the stack afterwards.
  lua_pushnil(L);
  script::rigidbody::keepLinked(L, key, lua_gettop(L));
}

// Nil is refused here; a script unlinks the model with clearSyncModel.
int lua_Common_setModel(lua_State* L) {
  return setLink<gfx::GModel>(L, RK_COMMON("setModel"), "model", 412, false, &RigidBody::setModel);
}

// Follows the same steps as setLink, but a shape needs its own conversion, toCollisionBody,
// instead of the class lookup setLink uses. Nil detaches the shape and drops its record.
int lua_Common_setCollision(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("setCollision"));
  const bool isNil = lua_type(L, 2) == LUA_TNIL;
  collision::CollisionBody* shape = script::collision::toCollisionBody(L, 2);
  if (body && (isNil || shape)) {
    body->setCollisionBody(shape);
    script::rigidbody::keepLinked(L, "collision", 2);
  } else if (body) {
    debug::writeErrorLog(kHeader, 427, RK_COMMON("setCollision"));
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Common_clearSyncModel(lua_State* L) {
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("clearSyncModel"))) {
    // The body drops its pointer before the record goes. In the opposite order the model could
    // become collectable while the body still pointed at it.
    body->setModel(nullptr);
    forgetLinked(L, "model");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Common_isValid(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("isValid"));
  lua_settop(L, 0);
  // An unusable argument 1 gives false rather than no result, so a script cannot tell it from an
  // invalid body except by the log.
  lua_pushboolean(L, body && body->isValid());
  return 1;
}

int lua_Common_setValid(lua_State* L) {
  const bool valid = script::toBoolArg(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setValid"))) body->setValid(valid);
  lua_settop(L, 0);
  return 0;
}

// Coordinates are read from argument 2 onward. The world matrix is rebuilt straight after the
// position is stored, so that code reading the matrix does not see the old place.
int lua_Common_setPos(lua_State* L) {
  const Vector4 position = toXYZArgs(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setPos"))) {
    body->setPosition(position);
    body->updateWorldMatrix();
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Common_getPos(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("getPos"));
  lua_settop(L, 0);
  // Without a body the method returns no values, so a script assigning the result gets nil. The
  // other vector getters do the same.
  return body ? pushXYZ(L, body->getPosition()) : 0;
}

// The three numbers are taken in the order yaw, pitch, roll and turned into one quaternion. The
// body receives just that quaternion, so getQuat is the way to read the orientation back; there is
// no getter for the angles.
int lua_Common_setYawPitchRoll(lua_State* L) {
  const Vector4 angles = toXYZArgs(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setYawPitchRoll")))
    body->setQuat(math::quaternionFromYawPitchRoll(angles.x, angles.y, angles.z));
  lua_settop(L, 0);
  return 0;
}

int lua_Common_getGravity(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("getGravity"));
  lua_settop(L, 0);
  return body ? pushXYZ(L, body->getGravity()) : 0;
}

int lua_Common_setGravity(lua_State* L) {
  const Vector4 gravity = toXYZArgs(L, 2);
  // The value is stored on this body alone, as the call goes to the body and not to a world or
  // manager.
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setGravity"))) body->setGravity(gravity);
  lua_settop(L, 0);
  return 0;
}

int lua_Common_setMass(lua_State* L) {
  // The number is handed on as read; no range is checked here, so zero or a negative mass reaches
  // setMass.
  const float mass = toFloatArg(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setMass"))) body->setMass(mass);
  lua_settop(L, 0);
  return 0;
}

int lua_Common_getVelocity(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("getVelocity"));
  lua_settop(L, 0);
  return body ? pushXYZ(L, body->getVelocity()) : 0;
}

int lua_Common_setVelocity(lua_State* L) {
  const Vector4 velocity = toXYZArgs(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setVelocity"))) body->setVelocity(velocity);
  lua_settop(L, 0);
  return 0;
}

int lua_Common_getOmega(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("getOmega"));
  lua_settop(L, 0);
  return body ? pushXYZ(L, body->getOmega()) : 0;
}

int lua_Common_setOmega(lua_State* L) {
  const Vector4 omega = toXYZArgs(L, 2);
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setOmega"))) body->setOmega(omega);
  lua_settop(L, 0);
  return 0;
}

int lua_Common_setQuat(lua_State* L) {
  // Components come in the order x, y, z, w, the order getQuat returns them in, so the results of
  // getQuat can be passed straight back. Nothing is normalised here.
  const Vector4 q{toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5)};
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("setQuat"))) body->setQuat(q);
  lua_settop(L, 0);
  return 0;
}

int lua_Common_getQuat(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("getQuat"));
  lua_settop(L, 0);
  if (!body) return 0;
  const Vector4& q = body->getQuat();
  // Unlike the vector getters this pushes four numbers, with w last.
  return pushNumbers(L, {q.x, q.y, q.z, q.w});
}

// Works like setModel: nil is logged and changes nothing, and clearSyncBody is the way to unlink.
int lua_Common_setSyncBody(lua_State* L) {
  return setLink<ISyncBody>(L, RK_COMMON("setSyncBody"), "syncBody", 520, false, &RigidBody::setSyncBody);
}

int lua_Common_clearSyncBody(lua_State* L) {
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("clearSyncBody"))) {
    // Same order as in clearSyncModel: first the body's pointer, then the record that kept the
    // object reachable.
    body->setSyncBody(nullptr);
    forgetLinked(L, "syncBody");
  }
  lua_settop(L, 0);
  return 0;
}

// This and the other five setSyncSim methods pass nilClears as true, because the method table has
// no separate clear call for them. Each uses its own key, so replacing one hook leaves the records
// of the others alone.
int lua_Common_setSyncSimStart(lua_State* L) {
  return setLink<ISyncSimStart>(L, RK_COMMON("setSyncSimStart"), "syncSimStart", 541, true,
                                &RigidBody::setSyncSimStart);
}
int lua_Common_setSyncSimInit(lua_State* L) {
  return setLink<ISyncSimInit>(L, RK_COMMON("setSyncSimInit"), "syncSimInit", 552, true, &RigidBody::setSyncSimInit);
}
int lua_Common_setSyncSimConst(lua_State* L) {
  return setLink<ISyncSimConst>(L, RK_COMMON("setSyncSimConst"), "syncSimConst", 563, true,
                                &RigidBody::setSyncSimConst);
}
int lua_Common_setSyncSimExec(lua_State* L) {
  return setLink<ISyncSimExec>(L, RK_COMMON("setSyncSimExec"), "syncSimExec", 574, true, &RigidBody::setSyncSimExec);
}
int lua_Common_setSyncSimExeced(lua_State* L) {
  return setLink<ISyncSimExeced>(L, RK_COMMON("setSyncSimExeced"), "syncSimExeced", 585, true,
                                 &RigidBody::setSyncSimExeced);
}
int lua_Common_setSyncSimFlush(lua_State* L) {
  return setLink<ISyncSimFlush>(L, RK_COMMON("setSyncSimFlush"), "syncSimFlush", 596, true,
                                &RigidBody::setSyncSimFlush);
}

// A parent that would close a loop (the body itself or one of its
// descendants) is reported like an unusable argument.
int lua_Common_setParent(lua_State* L) {
  RigidBody* body = self<RigidBody>(L, RK_COMMON("setParent"));
  const bool isNil = lua_type(L, 2) == LUA_TNIL;
  RigidBody* parent = toLuaObject<RigidBody>(L, 2, script::rigidbody::kRigidBodyClass);
  // The short circuit keeps setParent from running with an unusable argument. Its result decides
  // about the record: for a body given itself as parent it returns false, the error is logged, and
  // the parent recorded earlier stays. Nil passes nullptr, which detaches the body.
  if (body && (isNil || parent) && body->setParent(parent)) {
    script::rigidbody::keepLinked(L, "parent", 2);
  } else if (body) {
    debug::writeErrorLog(kHeader, 612, RK_COMMON("setParent"));
  }
  lua_settop(L, 0);
  return 0;
}

// Hands the current pose on even while the body is not valid.
int lua_Common_syncForced(lua_State* L) {
  if (RigidBody* body = self<RigidBody>(L, RK_COMMON("syncForced"))) {
    // The flag is saved and put back at the end, so a body that was invalid before the call is
    // invalid again after it, and a valid one stays valid.
    const bool valid = body->isValid();
    body->setValid(true);
    // The matrix must be rebuilt before flushSync, or the receivers would be given a pose older
    // than the body's current position and rotation.
    body->updateWorldMatrix();
    body->flushSync();
    body->setValid(valid);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_Common_checkPlane(lua_State* L) {
  // Arguments 2 to 5 are passed to the plane in order, and have to be read before the stack is
  // emptied below.
  const collision::Plane plane(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5));
  RigidBody* body = self<RigidBody>(L, RK_COMMON("checkPlane"));
  lua_settop(L, 0);
  // Output space that checkPlane requires. The contents are discarded, as the script gets only
  // whether the returned count is above zero.
  Vector4 normal, points[4], projections[4];
  lua_pushboolean(L, body && body->checkPlane(normal, points, projections, plane) > 0);
  return 1;
}

// Binds script names to functions. The entry with two null pointers ends the list and must stay
// last. Each function goes through guarded, so a new method should be added in the same form.
const rk::script::NamedBinding kCommonMethods[] = {
    {"initialize", rk::script::guarded<policy::lua_initialize::lua_command_initialize>},
    {"finalize", rk::script::guarded<policy::lua_initialize::lua_command_finalize>},
    {"setUse", rk::script::guarded<policy::lua_initialize::lua_command_setUse>},
    {"isUse", rk::script::guarded<policy::lua_initialize::lua_command_isUse>},
    {"setModel", rk::script::guarded<lua_Common_setModel>},
    {"setCollision", rk::script::guarded<lua_Common_setCollision>},
    {"clearSyncModel", rk::script::guarded<lua_Common_clearSyncModel>},
    {"isValid", rk::script::guarded<lua_Common_isValid>},
    {"setValid", rk::script::guarded<lua_Common_setValid>},
    {"setPos", rk::script::guarded<lua_Common_setPos>},
    {"getPos", rk::script::guarded<lua_Common_getPos>},
    {"setYawPitchRoll", rk::script::guarded<lua_Common_setYawPitchRoll>},
    {"getGravity", rk::script::guarded<lua_Common_getGravity>},
    {"setGravity", rk::script::guarded<lua_Common_setGravity>},
    {"setMass", rk::script::guarded<lua_Common_setMass>},
    {"getVelocity", rk::script::guarded<lua_Common_getVelocity>},
    {"setVelocity", rk::script::guarded<lua_Common_setVelocity>},
    {"getOmega", rk::script::guarded<lua_Common_getOmega>},
    {"setOmega", rk::script::guarded<lua_Common_setOmega>},
    {"setQuat", rk::script::guarded<lua_Common_setQuat>},
    {"getQuat", rk::script::guarded<lua_Common_getQuat>},
    {"setSyncBody", rk::script::guarded<lua_Common_setSyncBody>},
    {"clearSyncBody", rk::script::guarded<lua_Common_clearSyncBody>},
    {"setSyncSimStart", rk::script::guarded<lua_Common_setSyncSimStart>},
    {"setSyncSimInit", rk::script::guarded<lua_Common_setSyncSimInit>},
    {"setSyncSimConst", rk::script::guarded<lua_Common_setSyncSimConst>},
    {"setSyncSimExec", rk::script::guarded<lua_Common_setSyncSimExec>},
    {"setSyncSimExeced", rk::script::guarded<lua_Common_setSyncSimExeced>},
    {"setSyncSimFlush", rk::script::guarded<lua_Common_setSyncSimFlush>},
    {"setParent", rk::script::guarded<lua_Common_setParent>},
    {"syncForced", rk::script::guarded<lua_Common_syncForced>},
    {"checkPlane", rk::script::guarded<lua_Common_checkPlane>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------ shape families

// Methods every shape family has: setupTensor, getCollisionKind, getColPos.
template <class Body>
int lua_setupTensor(lua_State* L) {
  // The logged name says Shape for every family, so the log alone does not show whether a sphere,
  // capsule or box was expected.
  if (Body* body = self<Body>(L, "rk::rigidbody::lua_rigid_body::lua_Shape_setupTensor")) body->setupTensor();
  lua_settop(L, 0);
  return 0;
}

template <class Body>
int lua_getCollisionKind(lua_State* L) {
  Body* body = self<Body>(L, "rk::rigidbody::lua_rigid_body::lua_Shape_getCollisionKind");
  lua_settop(L, 0);
  // The kind is cast to double because pushNumbers takes numbers of one type and a Lua script sees
  // it as a plain number.
  return body ? pushNumbers(L, {static_cast<double>(body->getKind())}) : 0;
}

template <class Body>
int lua_getColPos(lua_State* L) {
  Body* body = self<Body>(L, "rk::rigidbody::lua_rigid_body::lua_Shape_getColPos");
  lua_settop(L, 0);
  // The body is viewed as its collision shape, so this is the shape's centre as the collision code
  // computes it, whereas getPos asks the rigid body for its position.
  return body ? pushXYZ(L, collision::centerOf(static_cast<const collision::CollisionBody&>(*body))) : 0;
}

// The radius of the shape part; the tensor waits for setupTensor.
template <class Body>
int lua_setRadius(lua_State* L) {
  const float radius = toFloatArg(L, 2);
  if (Body* body = self<Body>(L, "rk::rigidbody::lua_rigid_body::lua_Shape_setRadius")) body->setRadius(radius);
  lua_settop(L, 0);
  return 0;
}

template <class Body>
int lua_getRadius(lua_State* L) {
  Body* body = self<Body>(L, "rk::rigidbody::lua_rigid_body::lua_Shape_getRadius");
  lua_settop(L, 0);
  // An object of another shape fails the lookup for Body, is logged, and yields no value.
  return body ? pushNumbers(L, {body->getRadius()}) : 0;
}

// Holds just what a sphere adds; position, velocity, links and the rest come from the common
// table.
const rk::script::NamedBinding kSphereMethods[] = {
    {"setRadius", rk::script::guarded<lua_setRadius<RigidBodySphere>>},     {"getRadius", rk::script::guarded<lua_getRadius<RigidBodySphere>>},
    {"setupTensor", rk::script::guarded<lua_setupTensor<RigidBodySphere>>}, {"getCollisionKind", rk::script::guarded<lua_getCollisionKind<RigidBodySphere>>},
    {"getColPos", rk::script::guarded<lua_getColPos<RigidBodySphere>>},     {nullptr, nullptr},
};

// Shortens the lookup for the capsule methods. A sphere or box as argument 1 gives null here,
// although the common methods accept it.
RigidBodyCapsule* capsule(lua_State* L, const char* name) { return self<RigidBodyCapsule>(L, name); }

int lua_Capsule_setHeight(lua_State* L) {
  const float height = toFloatArg(L, 2);
  // No tensor call is made here; setupTensor is a separate method that a script calls once the
  // dimensions are set.
  if (RigidBodyCapsule* c = capsule(L, "rk::rigidbody::lua_rigid_body::lua_Capsule_setHeight")) c->setHeight(height);
  lua_settop(L, 0);
  return 0;
}

int lua_Capsule_getHeight(lua_State* L) {
  RigidBodyCapsule* c = capsule(L, "rk::rigidbody::lua_rigid_body::lua_Capsule_getHeight");
  lua_settop(L, 0);
  return c ? pushNumbers(L, {c->getHeight()}) : 0;
}

int lua_Capsule_getAxis(lua_State* L) {
  RigidBodyCapsule* c = capsule(L, "rk::rigidbody::lua_rigid_body::lua_Capsule_getAxis");
  lua_settop(L, 0);
  // Reads the axis that setAxis writes, not the one given to setBaseAxis.
  return c ? pushXYZ(L, c->getAxisVector()) : 0;
}

// Normalised; a zero axis stays zero.
int lua_Capsule_setAxis(lua_State* L) {
  // The length of the input is lost: (0, 2, 0) is stored as (0, 1, 0). The capsule's length is set
  // through setHeight instead.
  const Vector4 axis = math::vec3Normalize(toXYZArgs(L, 2));
  if (RigidBodyCapsule* c = capsule(L, "rk::rigidbody::lua_rigid_body::lua_Capsule_setAxis")) c->setAxisVector(axis);
  lua_settop(L, 0);
  return 0;
}

// The axis in the body's own frame, as given; the pose turns it into the world axis.
int lua_Capsule_setBaseAxis(lua_State* L) {
  // Unlike in setAxis the vector is not normalised on the way, so its length reaches the body
  // unchanged.
  const Vector4 axis = toXYZArgs(L, 2);
  if (RigidBodyCapsule* c = capsule(L, "rk::rigidbody::lua_rigid_body::lua_Capsule_setBaseAxis")) c->setBaseAxis(axis);
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kCapsuleMethods[] = {
    {"setRadius", rk::script::guarded<lua_setRadius<RigidBodyCapsule>>},
    {"getRadius", rk::script::guarded<lua_getRadius<RigidBodyCapsule>>},
    {"setHeight", rk::script::guarded<lua_Capsule_setHeight>},
    {"getHeight", rk::script::guarded<lua_Capsule_getHeight>},
    {"setupTensor", rk::script::guarded<lua_setupTensor<RigidBodyCapsule>>},
    {"getAxis", rk::script::guarded<lua_Capsule_getAxis>},
    {"setAxis", rk::script::guarded<lua_Capsule_setAxis>},
    {"setBaseAxis", rk::script::guarded<lua_Capsule_setBaseAxis>},
    {"getCollisionKind", rk::script::guarded<lua_getCollisionKind<RigidBodyCapsule>>},
    {"getColPos", rk::script::guarded<lua_getColPos<RigidBodyCapsule>>},
    {nullptr, nullptr},
};

// Half extents; the box recomputes its tensor.
int lua_OBB_setSize(lua_State* L) {
  // Being half extents, a size of (1, 2, 3) describes a box measuring 2 by 4 by 6.
  const Vector4 size = toXYZArgs(L, 2);
  if (RigidBodyOBB* box = self<RigidBodyOBB>(L, "rk::rigidbody::lua_rigid_body::lua_OBB_setSize")) box->setSize(size);
  lua_settop(L, 0);
  return 0;
}

int lua_OBB_getSize(lua_State* L) {
  RigidBodyOBB* box = self<RigidBodyOBB>(L, "rk::rigidbody::lua_rigid_body::lua_OBB_getSize");
  lua_settop(L, 0);
  // getSize returns a pointer into the box's data, which is read at once and pushed as three
  // numbers, so the script holds a copy and cannot change the box through it.
  return box ? pushXYZ(L, *box->getSize()) : 0;
}

const rk::script::NamedBinding kOBBMethods[] = {
    {"setSize", rk::script::guarded<lua_OBB_setSize>},
    {"getSize", rk::script::guarded<lua_OBB_getSize>},
    {"setupTensor", rk::script::guarded<lua_setupTensor<RigidBodyOBB>>},
    {"getCollisionKind", rk::script::guarded<lua_getCollisionKind<RigidBodyOBB>>},
    {"getColPos", rk::script::guarded<lua_getColPos<RigidBodyOBB>>},
    {nullptr, nullptr},
};

}  // namespace

// The four functions are the way into the tables, which are private to this file. Each installs a
// single family and none calls another, so the code building a script object has to pick the
// matching shape call and add the common one itself.
void registerCommonMethods(lua_State* L) { script::setMethods(L, kCommonMethods); }
void registerSphereMethods(lua_State* L) { script::setMethods(L, kSphereMethods); }
void registerCapsuleMethods(lua_State* L) { script::setMethods(L, kCapsuleMethods); }
void registerOBBMethods(lua_State* L) { script::setMethods(L, kOBBMethods); }

}  // namespace rk::rigidbody::lua_rigid_body
