// Curve script objects: BSpline, CatmullRom, cubic Bezier, the scalar
// BezierCurve and the point spline.
#include "kernel/rk_error_log.h"
#include "math/rk_bezier_curve.h"
#include "math/rk_bspline.h"
#include "math/rk_catmull_rom.h"
#include "math/rk_quat_spline.h"
#include "rk_script_math_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::math {

using rk::math::BezierCurve;
using rk::math::BSpline;
using rk::math::CubicBezierCurve;
using rk::math::QuatSpline;
using rk::math::Vec3CatmullRom;
using rk::math::Vector4;

namespace {

// These descriptors tell the userdata types apart at run time. Each is named twice for its class,
// once when an object is created and again when argument 1 is looked up, and the two must match.
// They are namespace-scope objects because self takes one as a reference template argument, which
// a local variable could not be.
const LuaClass kBSplineClass{"rk::math::BSpline"};
const LuaClass kCatmullRomClass{"rk::math::Vec3CatmullRom"};
const LuaClass kCubicBezierClass{"rk::math::CubicBezierCurve"};
const LuaClass kBezierCurveClass{"rk::math::BezierCurve"};
const LuaClass kQuatSplineClass{"rk::math::QuatSpline"};

// The object at argument 1 as `Cls`; reports and yields null otherwise.
template <class T, const LuaClass& Cls>
T* self(lua_State* L, const char* name) {
  T* object = toLuaObject<T>(L, 1, Cls);
  // Callers only have to test the pointer and skip their work, since the log entry is already
  // written here under the caller's name.
  if (!object) reportNullObject(name);
  return object;
}

// --------------------------------------------------------------- BSpline

BSpline* bspline(lua_State* L, const char* name) { return self<BSpline, kBSplineClass>(L, name); }

// Reads x, y, z from stack slots 2 to 4, after self in slot 1. It does not start calcTable, so a
// script calls that itself once its points are in.
int lua_BSpline_pushPoint(lua_State* L) {
  if (BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_pushPoint"))
    s->pushPoint(toXYZArgs(L, 2));
  // Emptying the stack must come after the arguments are read, because a slot that is gone reads
  // as 0.
  lua_settop(L, 0);
  return 0;
}

int lua_BSpline_init(lua_State* L) {
  // The script name "init" stands for clear(), so a script can reuse one spline for a new set of
  // points.
  if (BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_init")) s->clear();
  lua_settop(L, 0);
  return 0;
}

int lua_BSpline_calcTable(lua_State* L) {
  if (BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_calcTable")) s->calcTable();
  lua_settop(L, 0);
  return 0;
}

// A bad self gives no result at all, which a script sees as nil rather than as false.
int lua_BSpline_isReady(lua_State* L) {
  BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_isReady");
  lua_settop(L, 0);
  if (!s) return 0;
  lua_pushboolean(L, s->isReady());
  return 1;
}

// Both the pointer and t are taken before the stack is emptied. The spline is then off the stack,
// but calc finishes before the first result is pushed, so no Lua allocation can start a collection
// while it is still in use.
int lua_BSpline_calc(lua_State* L) {
  BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_calc");
  const float t = toFloatArg(L, 2);
  lua_settop(L, 0);
  return s ? pushXYZ(L, s->calc(t)) : 0;
}

// Number of points - 1, so an empty spline reports -1 and a loop from 0 to
// it does not run.
int lua_BSpline_getMaxLerp(lua_State* L) {
  BSpline* s = bspline(L, "rk::script::math::`anonymous-namespace'::lua_BSpline_getMaxLerp");
  lua_settop(L, 0);
  if (!s) return 0;
  // size() is unsigned, so it is converted before the subtraction: an empty spline gives 0.0 - 1.0
  // = -1, where 0 - 1 in the unsigned type would wrap to a huge number. Four points give 3.
  lua_pushnumber(L, static_cast<double>(s->points().size()) - 1.0);
  return 1;
}

// Maps script method names to bindings. Each one goes through guarded, and the null pair marks the
// end because createBSpline passes no count.
const rk::script::NamedBinding kBSplineMethods[] = {
    {"pushPoint", rk::script::guarded<lua_BSpline_pushPoint>},
    {"init", rk::script::guarded<lua_BSpline_init>},
    {"calcTable", rk::script::guarded<lua_BSpline_calcTable>},
    {"isReady", rk::script::guarded<lua_BSpline_isReady>},
    {"calc", rk::script::guarded<lua_BSpline_calc>},
    {"getMaxLerp", rk::script::guarded<lua_BSpline_getMaxLerp>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------ CatmullRom

Vec3CatmullRom* catmullRom(lua_State* L, int line, const char* name) {
  auto* c = toLuaObject<Vec3CatmullRom>(L, 1, kCatmullRomClass);
  // Does the work of self for this class, but logs with a line number supplied by the caller
  // instead of going through reportNullObject.
  if (!c) debug::writeErrorLog(kSource, line, name);
  return c;
}

// Takes x, y, z from slots 2 to 4; with a bad self the arguments are not read.
int lua_CatmullRom_pushPoint(lua_State* L) {
  if (Vec3CatmullRom* c = catmullRom(L, 1604, "rk::script::math::`anonymous-namespace'::lua_CatmullRom_pushPoint"))
    c->pushPoint(toXYZArgs(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_CatmullRom_getMaxLerp(lua_State* L) {
  Vec3CatmullRom* c = catmullRom(L, 1629, "rk::script::math::`anonymous-namespace'::lua_CatmullRom_getMaxLerp");
  lua_settop(L, 0);
  if (!c) return 0;
  const double count = static_cast<double>(c->points().size());
  // An open curve has one segment fewer than it has points, while a loop adds the segment from the
  // last point back to the first. Four points give 3 when open and 4 when looped; without points
  // the results are -1 and 0.
  lua_pushnumber(L, c->isLoop() ? count : count - 1.0);
  return 1;
}

// As with BSpline, "init" is the script's name for clear().
int lua_CatmullRom_init(lua_State* L) {
  if (Vec3CatmullRom* c = catmullRom(L, 1649, "rk::script::math::`anonymous-namespace'::lua_CatmullRom_init"))
    c->clear();
  lua_settop(L, 0);
  return 0;
}

int lua_CatmullRom_setLoop(lua_State* L) {
  // Goes through self rather than catmullRom, so its report carries no line number. Changing the
  // loop flag also changes what getMaxLerp returns for the same points.
  auto* c =
      self<Vec3CatmullRom, kCatmullRomClass>(L, "rk::script::math::`anonymous-namespace'::lua_CatmullRom_setLoop");
  if (c) c->setLoop(toBoolArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_CatmullRom_calc(lua_State* L) {
  Vec3CatmullRom* c = catmullRom(L, 1669, "rk::script::math::`anonymous-namespace'::lua_CatmullRom_calc");
  const float t = toFloatArg(L, 2);
  lua_settop(L, 0);
  if (!c) return 0;
  // calc writes its answer through a reference, so out starts at zero and a component that calc
  // leaves alone reaches the script as 0. The w component is dropped by pushXYZ.
  Vector4 out{0.0f, 0.0f, 0.0f, 0.0f};
  c->calc(t, out);
  return pushXYZ(L, out);
}

const rk::script::NamedBinding kCatmullRomMethods[] = {
    {"pushPoint", rk::script::guarded<lua_CatmullRom_pushPoint>}, {"init", rk::script::guarded<lua_CatmullRom_init>}, {"getMaxLerp", rk::script::guarded<lua_CatmullRom_getMaxLerp>},
    {"setLoop", rk::script::guarded<lua_CatmullRom_setLoop>},     {"calc", rk::script::guarded<lua_CatmullRom_calc>}, {nullptr, nullptr},
};

// ---------------------------------------------------------- cubic Bezier

template <void (CubicBezierCurve::*Set)(float, float, float)>
int setCubicPoint(lua_State* L, const char* name) {
  // Set is a template argument, so each instantiation is tied to one control point and the four
  // setters share this body. The three coordinates are in slots 2 to 4.
  if (auto* b = self<CubicBezierCurve, kCubicBezierClass>(L, name))
    (b->*Set)(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  lua_settop(L, 0);
  return 0;
}

// A named wrapper is needed because guarded takes a function of the Lua state alone, while
// setCubicPoint also needs the name to report.
int lua_CubicBezierCurve_setP0(lua_State* L) {
  return setCubicPoint<&CubicBezierCurve::setP0>(L,
                                                 "rk::script::math::`anonymous-namespace'::lua_CubicBezierCurve_setP0");
}
int lua_CubicBezierCurve_setP1(lua_State* L) {
  return setCubicPoint<&CubicBezierCurve::setP1>(L,
                                                 "rk::script::math::`anonymous-namespace'::lua_CubicBezierCurve_setP1");
}
int lua_CubicBezierCurve_setP2(lua_State* L) {
  return setCubicPoint<&CubicBezierCurve::setP2>(L,
                                                 "rk::script::math::`anonymous-namespace'::lua_CubicBezierCurve_setP2");
}
int lua_CubicBezierCurve_setP3(lua_State* L) {
  return setCubicPoint<&CubicBezierCurve::setP3>(L,
                                                 "rk::script::math::`anonymous-namespace'::lua_CubicBezierCurve_setP3");
}

// Returns x, y, z at t, or nothing when self is not a cubic Bezier. The value of t is passed on
// without clamping.
int lua_CubicBezierCurve_calc(lua_State* L) {
  auto* b = self<CubicBezierCurve, kCubicBezierClass>(
      L, "rk::script::math::`anonymous-namespace'::lua_CubicBezierCurve_calc");
  const float t = toFloatArg(L, 2);
  lua_settop(L, 0);
  if (!b) return 0;
  Vector4 out{0.0f, 0.0f, 0.0f, 0.0f};
  b->calc(t, out);
  return pushXYZ(L, out);
}

const rk::script::NamedBinding kCubicBezierMethods[] = {
    {"setP0", rk::script::guarded<lua_CubicBezierCurve_setP0>}, {"setP1", rk::script::guarded<lua_CubicBezierCurve_setP1>}, {"setP2", rk::script::guarded<lua_CubicBezierCurve_setP2>},
    {"setP3", rk::script::guarded<lua_CubicBezierCurve_setP3>}, {"calc", rk::script::guarded<lua_CubicBezierCurve_calc>},   {nullptr, nullptr},
};

// ----------------------------------------------------------- BezierCurve

template <void (BezierCurve::*Set)(float)>
int setScalarPoint(lua_State* L, const char* name) {
  // The scalar counterpart of setCubicPoint: a control point here is a single number, read from
  // slot 2.
  if (auto* b = self<BezierCurve, kBezierCurveClass>(L, name)) (b->*Set)(toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_BezierCurve_setP0(lua_State* L) {
  return setScalarPoint<&BezierCurve::setP0>(L, "rk::script::math::`anonymous-namespace'::lua_BezierCurve_setP0");
}
int lua_BezierCurve_setP1(lua_State* L) {
  return setScalarPoint<&BezierCurve::setP1>(L, "rk::script::math::`anonymous-namespace'::lua_BezierCurve_setP1");
}
int lua_BezierCurve_setP2(lua_State* L) {
  return setScalarPoint<&BezierCurve::setP2>(L, "rk::script::math::`anonymous-namespace'::lua_BezierCurve_setP2");
}
int lua_BezierCurve_setP3(lua_State* L) {
  return setScalarPoint<&BezierCurve::setP3>(L, "rk::script::math::`anonymous-namespace'::lua_BezierCurve_setP3");
}

// Unlike the cubic Bezier above, this gives one number, because its control points are scalars.
int lua_BezierCurve_calc(lua_State* L) {
  auto* b = self<BezierCurve, kBezierCurveClass>(L, "rk::script::math::`anonymous-namespace'::lua_BezierCurve_calc");
  const float t = toFloatArg(L, 2);
  lua_settop(L, 0);
  return b ? pushNumbers(L, {b->calc(t)}) : 0;
}

const rk::script::NamedBinding kBezierCurveMethods[] = {
    {"setP0", rk::script::guarded<lua_BezierCurve_setP0>}, {"setP1", rk::script::guarded<lua_BezierCurve_setP1>}, {"setP2", rk::script::guarded<lua_BezierCurve_setP2>},
    {"setP3", rk::script::guarded<lua_BezierCurve_setP3>}, {"calc", rk::script::guarded<lua_BezierCurve_calc>},   {nullptr, nullptr},
};

// ---------------------------------------------------------- point spline

QuatSpline* quatSpline(lua_State* L, const char* name) { return self<QuatSpline, kQuatSplineClass>(L, name); }

// Only a position is taken, from slots 2 to 4; no rotation is passed despite the class name.
int lua_QuatSpline_addPos(lua_State* L) {
  if (QuatSpline* s = quatSpline(L, "rk::script::math::`anonymous-namespace'::lua_QuatSpline_addPos"))
    s->addPos(toXYZArgs(L, 2));
  lua_settop(L, 0);
  return 0;
}

// A separate step for scripts, since addPos above does not trigger it.
int lua_QuatSpline_makeTable(lua_State* L) {
  if (QuatSpline* s = quatSpline(L, "rk::script::math::`anonymous-namespace'::lua_QuatSpline_makeTable"))
    s->makeTable();
  lua_settop(L, 0);
  return 0;
}

int lua_QuatSpline_calc(lua_State* L) {
  QuatSpline* s = quatSpline(L, "rk::script::math::`anonymous-namespace'::lua_QuatSpline_calc");
  const float t = toFloatArg(L, 2);
  lua_settop(L, 0);
  if (!s) return 0;
  // Zeros are what the script receives for any component that calc does not write.
  Vector4 out{0.0f, 0.0f, 0.0f, 0.0f};
  s->calc(t, out);
  return pushXYZ(L, out);
}

int lua_QuatSpline_clear(lua_State* L) {
  if (QuatSpline* s = quatSpline(L, "rk::script::math::`anonymous-namespace'::lua_QuatSpline_clear")) s->clear();
  lua_settop(L, 0);
  return 0;
}

// Here clear() keeps its own name, where the BSpline and CatmullRom tables call it "init".
const rk::script::NamedBinding kQuatSplineMethods[] = {
    {"addPos", rk::script::guarded<lua_QuatSpline_addPos>},
    {"makeTable", rk::script::guarded<lua_QuatSpline_makeTable>},
    {"calc", rk::script::guarded<lua_QuatSpline_calc>},
    {"clear", rk::script::guarded<lua_QuatSpline_clear>},
    {nullptr, nullptr},
};

}  // namespace

// Arguments are ignored and the spline starts without points from the script. The collector is
// instantiated with the same type and descriptor as the object, and both must change together.
int createBSpline(lua_State* L) {
  return pushLuaObject(L, new BSpline, kBSplineClass, kBSplineMethods,
                       guardedCollector<lua_gcDeleteObject<BSpline, kBSplineClass>>);
}

int createCatmullRom(lua_State* L) {
  return pushLuaObject(L, new Vec3CatmullRom, kCatmullRomClass, kCatmullRomMethods,
                       guardedCollector<lua_gcDeleteObject<Vec3CatmullRom, kCatmullRomClass>>);
}

// The control points start as the constructor leaves them, until the script calls setP0 to setP3.
int createCubicBezierCurve(lua_State* L) {
  return pushLuaObject(L, new CubicBezierCurve, kCubicBezierClass, kCubicBezierMethods,
                       guardedCollector<lua_gcDeleteObject<CubicBezierCurve, kCubicBezierClass>>);
}

// The ease curve 0, 1, 1, 1.
int createBezierCurveOnce(lua_State* L) {
  // The starting values come from the BezierCurve constructor, as nothing is set here; setP0 to
  // setP3 replace them one at a time.
  return pushLuaObject(L, new BezierCurve, kBezierCurveClass, kBezierCurveMethods,
                       guardedCollector<lua_gcDeleteObject<BezierCurve, kBezierCurveClass>>);
}

// The script-visible spelling "Sprline" is repeated in the function table, so renaming it would
// break scripts that call it.
int createUnaffectedCtrlPointSprline(lua_State* L) {
  return pushLuaObject(L, new QuatSpline, kQuatSplineClass, kQuatSplineMethods,
                       guardedCollector<lua_gcDeleteObject<QuatSpline, kQuatSplineClass>>);
}

}  // namespace rk::script::math
