// VEC3, RAY and PLANE script objects, and the sphere tests against a RAY.
#include <cmath>

#include "kernel/rk_error_log.h"
#include "math/rk_plane.h"
#include "rk_script_math_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::math {

using rk::math::Ray;
using rk::math::Vector4;

// Gives Lua scripts vector, ray and plane objects, plus two tests of a sphere against a ray. Each
// create function wraps a heap object in a Lua object tagged with its LuaClass, and the collector
// registered beside it deletes that heap object. A bound method fetches its native object from
// stack index 1 and, when that fails, logs the binding's name and returns no values. VEC3 and
// PLANE are both a Vector4 in C++, so their class tags are what tells them apart. The two sphere
// tests return their full set of results even when an argument is missing.
const LuaClass kVec3Class{"rk::math::Vector4"};
const LuaClass kRayClass{"rk::math::Ray"};
const LuaClass kPlaneClass{"rk::math::Vector4 (plane)"};

namespace {

// ------------------------------------------------------------------ VEC3

Vector4* vec3(lua_State* L, const char* name) {
  // Index 1 is the object itself in a call written a:method(). The result may be null, already
  // logged, so callers only need to skip their work.
  Vector4* v = toVec3(L, 1);
  if (!v) reportNullObject(name);
  return v;
}

int lua_VEC3_setPos(lua_State* L) {
  // The two failures, no userdata at all and userdata that gives no vector, are logged with
  // different numbers so the log can tell them apart.
  if (!lua_isuserdata(L, 1)) {
    debug::writeErrorLog(kSource, 84, "rk::script::math::`anonymous-namespace'::lua_VEC3_setPos");
  } else if (Vector4* v = toVec3(L, 1)) {
    // Only x, y and z are written; w keeps its value.
    v->x = toFloatArg(L, 2), v->y = toFloatArg(L, 3), v->z = toFloatArg(L, 4);
  } else {
    debug::writeErrorLog(kSource, 87, "rk::script::math::`anonymous-namespace'::lua_VEC3_setPos");
  }
  lua_settop(L, 0);
  return 0;
}

int lua_VEC3_getPos(lua_State* L) {
  Vector4* v = vec3(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_getPos");
  return v ? pushXYZ(L, *v) : 0;
}

// The component is a template argument, so one body serves x, y and z. The thin wrappers below
// give each instance the plain Lua function signature that guarded takes, along with its own name
// for the log.
template <float Vector4::*Component>
int getComponent(lua_State* L, const char* name) {
  Vector4* v = vec3(L, name);
  if (!v) return 0;
  lua_pushnumber(L, (*v).*Component);
  return 1;
}

template <float Vector4::*Component>
int setComponent(lua_State* L, const char* name) {
  if (Vector4* v = vec3(L, name)) (*v).*Component = toFloatArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_VEC3_getX(lua_State* L) {
  return getComponent<&Vector4::x>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_getX");
}
int lua_VEC3_getY(lua_State* L) {
  return getComponent<&Vector4::y>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_getY");
}
int lua_VEC3_getZ(lua_State* L) {
  return getComponent<&Vector4::z>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_getZ");
}
int lua_VEC3_setX(lua_State* L) {
  return setComponent<&Vector4::x>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_setX");
}
int lua_VEC3_setY(lua_State* L) {
  return setComponent<&Vector4::y>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_setY");
}
int lua_VEC3_setZ(lua_State* L) {
  return setComponent<&Vector4::z>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_setZ");
}

// Returns the unit vector as three numbers and leaves the object unchanged; a script that wants to
// keep the result passes it to setPos.
int lua_VEC3_calcNormalize(lua_State* L) {
  Vector4* v = vec3(L, "rk::script::math::`anonymous-namespace'::lua_VEC3_calcNormalize");
  lua_settop(L, 0);
  return v ? pushXYZ(L, rk::math::vec3Normalize(*v)) : 0;
}

// Declared ahead because the calls form a circle: combine needs pushVec3, pushVec3 needs
// Vec3Methods, and that class binds the operators built on combine.
int pushVec3(lua_State* L, const Vector4& v);

template <bool Add>
int combine(lua_State* L, const char* name) {
  // Lua also calls __add and __sub when only one operand carries the metamethod, so a + 1 and 1 +
  // a both arrive here. That is why both sides are checked.
  Vector4* a = toVec3(L, 1);
  Vector4* b = toVec3(L, 2);
  if (!a || !b) {
    reportNullObject(name);
    lua_settop(L, 0);
    return 0;
  }
  // The result is a separate VEC3 with its own heap copy, which the collector frees independently
  // of the operands.
  return pushVec3(L, Add ? a->plus(*b) : a->minus(*b));
}

int lua_VEC3___add(lua_State* L) { return combine<true>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3___add"); }
int lua_VEC3___sub(lua_State* L) {
  return combine<false>(L, "rk::script::math::`anonymous-namespace'::lua_VEC3___sub");
}

int lua_VEC3___gc(lua_State* L) { return lua_gcDeleteObject<Vector4, kVec3Class>(L); }

// The pair of null pointers marks the end of the table and must stay last.
const rk::script::NamedBinding kVec3Methods[] = {
    {"setPos", rk::script::guarded<lua_VEC3_setPos>}, {"getPos", rk::script::guarded<lua_VEC3_getPos>}, {"getX", rk::script::guarded<lua_VEC3_getX>},
    {"getY", rk::script::guarded<lua_VEC3_getY>},     {"getZ", rk::script::guarded<lua_VEC3_getZ>},     {"setX", rk::script::guarded<lua_VEC3_setX>},
    {"setY", rk::script::guarded<lua_VEC3_setY>},     {"setZ", rk::script::guarded<lua_VEC3_setZ>},     {"calcNormalize", rk::script::guarded<lua_VEC3_calcNormalize>},
    {"__add", rk::script::guarded<lua_VEC3___add>},   {"__sub", rk::script::guarded<lua_VEC3___sub>},   {nullptr, nullptr},
};

// "__add" and "__sub" sit in the method table and in the metatable, so
// scripts may write a + b as well as a:__add(b).
class Vec3Methods : public ILuaMethod {
 public:
  void registerMethods(lua_State* L) override { setMethods(L, kVec3Methods); }
  // Expects the metatable at stack index 2. Each pushBinding leaves one function on top and
  // lua_setfield pops it, so index 2 stays valid for the next field.
  void setMetatable(lua_State* L) override {
    pushBinding(L, guarded<lua_VEC3___add>);
    lua_setfield(L, 2, "__add");
    pushBinding(L, guarded<lua_VEC3___sub>);
    lua_setfield(L, 2, "__sub");
    setObjectMetatable(L, guardedCollector<lua_VEC3___gc>);
  }
};

int pushVec3(lua_State* L, const Vector4& v) {
  // The methods object lives only for this call; the new Vector4 belongs to the Lua object from
  // here on.
  Vec3Methods methods;
  return pushLuaObject(L, methods, new Vector4(v), kVec3Class);
}

// ------------------------------------------------------------------- RAY

Ray* ray(lua_State* L, const char* name) {
  Ray* r = toRay(L, 1);
  if (!r) reportNullObject(name);
  return r;
}

int lua_RAY_setPos(lua_State* L) {
  if (Ray* r = ray(L, "rk::script::math::`anonymous-namespace'::lua_RAY_setPos")) {
    // Starts from the current position so that w survives when the three script arguments replace
    // x, y and z.
    Vector4 p = r->getPos();
    p.x = toFloatArg(L, 2), p.y = toFloatArg(L, 3), p.z = toFloatArg(L, 4);
    r->setPos(p);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_RAY_getPos(lua_State* L) {
  Ray* r = ray(L, "rk::script::math::`anonymous-namespace'::lua_RAY_getPos");
  lua_settop(L, 0);
  return r ? pushXYZ(L, r->getPos()) : 0;
}

// Stores the numbers as given, without normalising them. Scripts that go on to
// calcSphereBoundProbe must supply a unit vector themselves.
int lua_RAY_setNormal(lua_State* L) {
  if (Ray* r = ray(L, "rk::script::math::`anonymous-namespace'::lua_RAY_setNormal")) {
    Vector4 n = r->getNormal();
    n.x = toFloatArg(L, 2), n.y = toFloatArg(L, 3), n.z = toFloatArg(L, 4);
    r->setNormal(n);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_RAY_getNormal(lua_State* L) {
  Ray* r = ray(L, "rk::script::math::`anonymous-namespace'::lua_RAY_getNormal");
  lua_settop(L, 0);
  return r ? pushXYZ(L, r->getNormal()) : 0;
}

// Returns the normalised direction as three numbers; the ray keeps its own normal until setNormal
// is called with them.
int lua_RAY_calcNormalize(lua_State* L) {
  Ray* r = ray(L, "rk::script::math::`anonymous-namespace'::lua_RAY_calcNormalize");
  lua_settop(L, 0);
  return r ? pushXYZ(L, rk::math::vec3Normalize(r->getNormal())) : 0;
}

const rk::script::NamedBinding kRayMethods[] = {
    {"setPos", rk::script::guarded<lua_RAY_setPos>},
    {"getPos", rk::script::guarded<lua_RAY_getPos>},
    {"setNormal", rk::script::guarded<lua_RAY_setNormal>},
    {"getNormal", rk::script::guarded<lua_RAY_getNormal>},
    {"calcNormalize", rk::script::guarded<lua_RAY_calcNormalize>},
    {nullptr, nullptr},
};

// ----------------------------------------------------------------- PLANE

Vector4* plane(lua_State* L, const char* name) {
  auto* p = toLuaObject<Vector4>(L, 1, kPlaneClass);
  if (!p) reportNullObject(name);
  return p;
}

int lua_PLANE_calcFromPointNormal(lua_State* L) {
  Vector4* p = plane(L, "rk::script::math::`anonymous-namespace'::lua_PLANE_calcFromPointNormal");
  Vector4* point = toVec3(L, 2);
  Vector4* normal = toVec3(L, 3);
  // A missing plane was already logged by plane(), so this reports only a bad point or normal and
  // each call logs at most once.
  if (p && (!point || !normal))
    reportNullObject("rk::script::math::`anonymous-namespace'::lua_PLANE_calcFromPointNormal");
  // The plane is overwritten only when all three objects are present; otherwise it keeps its old
  // value.
  if (p && point && normal) *p = rk::math::planeFromPointNormal(*point, *normal);
  lua_settop(L, 0);
  return 0;
}

int lua_PLANE_calcPlaneIntersectLine(lua_State* L) {
  Vector4* p = plane(L, "rk::script::math::`anonymous-namespace'::lua_PLANE_calcPlaneIntersectLine");
  Vector4* l1 = toVec3(L, 2);
  Vector4* l2 = toVec3(L, 3);
  lua_settop(L, 0);
  if (!p) return 0;
  if (!l1 || !l2) {
    reportNullObject("rk::script::math::`anonymous-namespace'::lua_PLANE_calcPlaneIntersectLine");
    return 0;
  }
  Vector4 hit;
  const bool found = rk::math::planeIntersectLine(*p, *l1, *l2, hit) != nullptr;
  // The boolean comes first and the coordinates follow even when nothing was hit, so scripts must
  // test it before using them.
  lua_pushboolean(L, found);
  return 1 + pushXYZ(L, hit);
}

const rk::script::NamedBinding kPlaneMethods[] = {
    {"calcFromPointNormal", rk::script::guarded<lua_PLANE_calcFromPointNormal>},
    {"calcPlaneIntersectLine", rk::script::guarded<lua_PLANE_calcPlaneIntersectLine>},
    {nullptr, nullptr},
};

}  // namespace

int createVEC3(lua_State* L) { return pushVec3(L, Vector4{0.0f, 0.0f, 0.0f, 0.0f}); }

int createRAY(lua_State* L) {
  // A ray needs no operators in its metatable, so a plain method table is enough and no ILuaMethod
  // class is written for it.
  return pushLuaObject(L, new Ray, kRayClass, kRayMethods, guardedCollector<lua_gcDeleteObject<Ray, kRayClass>>);
}

// A new plane is (0, 0, 0, 0) until calcFromPointNormal sets it.
int createPLANE(lua_State* L) {
  return pushLuaObject(L, new Vector4{0.0f, 0.0f, 0.0f, 0.0f}, kPlaneClass, kPlaneMethods,
                       guardedCollector<lua_gcDeleteObject<Vector4, kPlaneClass>>);
}

// The ray's normal is expected to be a unit vector.
int calcSphereBoundProbe(lua_State* L) {
  Vector4* centre = toVec3(L, 1);
  const float radius = toFloatArg(L, 2);
  Ray* r = toRay(L, 3);
  lua_settop(L, 0);
  if (!centre || !r) {
    reportNullObject("rk::script::math::`anonymous-namespace'::calcSphereBoundProbe");
    lua_pushboolean(L, 0);
    return 1;
  }
  // With v running from the ray's start to the centre and d its length along the normal, lengthSq
  // - d * d is the squared distance from the centre to the line. Working in squares avoids a
  // square root.
  const Vector4 v = centre->minus(r->getPos());
  const float d = rk::math::vec3Dot(v, r->getNormal());
  const float lengthSq = rk::math::vec3Dot(v, v);
  const float radiusSq = radius * radius;
  // For a ray from the origin along +z and a centre at (0, 3, 4), d is 4 and 25 - 16 = 9, so
  // radius 2 misses (4 < 9) and radius 3 just touches and counts as a hit. The second test rejects
  // a sphere behind the start, unless the start lies inside it.
  const bool miss = radiusSq < lengthSq - d * d || (lengthSq > radiusSq && d < 0.0f);
  lua_pushboolean(L, !miss);
  return 1;
}

int calcSphereLineHitPos(lua_State* L) {
  Vector4* centre = toVec3(L, 1);
  const float radius = toFloatArg(L, 2);
  Ray* r = toRay(L, 3);
  lua_settop(L, 0);
  if (!centre || !r) {
    reportNullObject("rk::script::math::`anonymous-namespace'::calcSphereLineHitPos");
    return pushNumbers(L, {0, 0, 0, 0, 0, 0});
  }
  Ray local;
  // raySphereIntersect takes no centre, so the ray is moved to where the sphere sits at the
  // origin. A centre at x = 10 and a start at x = 4 give a local start of -6.
  local.setPos(r->getPos().minus(*centre));
  local.setNormal(r->getNormal());
  Vector4 far{}, near{};
  const int hits = rk::math::raySphereIntersect(radius, local, far, near);
  if (hits == 0) return pushNumbers(L, {0, 0, 0, 0, 0, 0});
  // A single hit fills only far, so it is copied to keep the result at two points. This must come
  // before the centre is added, so that both points are shifted back.
  if (hits == 1) near = far;
  far = far.plus(*centre);
  near = near.plus(*centre);
  return pushXYZ(L, far) + pushXYZ(L, near);
}

}  // namespace rk::script::math
