// The world-matrix object: a gfx model command holding a transformation
// that becomes the world matrix of the commands after it, optionally turned
// to face the camera first. Its methods read and write the transformation.
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "rk_script_gfx_model_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

namespace {

using gfx::gfx_model_command::GfxTransformation;
using math::Vector4;

// Lets a Lua script edit the transformation inside a GfxTransformation command.
// lua_GfxModel_createWorldMatrix takes the command from a model, or makes a loose one when there
// is no model, and gives it to Lua with the methods in kWorldMatrixMethods. A method first turns
// its self argument into `command`, then either copies arguments from stack index 2 onwards into
// the transformation or pushes stored values back. A null command is tolerated: setters do nothing
// and getters answer zeros or false. The setters call no matrix build themselves; calc does that.
RK_GFX_COMMAND_CLASS(kWorldMatrixClass, "rk::gfx::gfx_model_command::GfxTransformation");

// Supplies the `command` variable the bindings below use; it may be null, so they test it first.
// `name` must be a string literal, because it is joined to the prefix by literal concatenation:
// "calc" gives "lua_GfxModel_Trans_calc".
#define RK_TRANS_SELF(name) \
  RK_GFX_COMMAND_SELF(GfxTransformation, kWorldMatrixClass, "lua_GfxModel_Trans_" name)

// Index 1 is the object itself, so the four numbers start at 2, with w last.
Vector4 xyzwArgs(lua_State* L) { return {toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5)}; }

// `count` must lie between 0 and 4, the size of the array below, and is also the result count Lua
// is told.
int pushComponents(lua_State* L, const Vector4& v, int count) {
  lua_settop(L, 0);
  const float components[] = {v.x, v.y, v.z, v.w};
  // Pushing x first makes it the script's first result; a count of 3 leaves w out.
  for (int i = 0; i < count; ++i) lua_pushnumber(L, components[i]);
  return count;
}

// The stored angles (pitch in x, yaw in y, roll in z) as yaw, pitch, roll.
int pushAngles(lua_State* L, GfxTransformation* command,
               const Vector4& (math::Transformation::*get)() const) {
  // `get` picks which angles are read, so the scale rotation and the main rotation share this
  // code.
  const Vector4 angles = command ? (command->transform().*get)() : Vector4{};
  // Stored x 0.1, y 0.2, z 0.3 come out as 0.2, 0.1, 0.3. The fourth value only fills the vector
  // and is not pushed.
  return pushComponents(L, {angles.y, angles.x, angles.z, 0.0f}, 3);
}

// A null command answers zeros.
template <const Vector4& (math::Transformation::*Get)() const>
int getVector(lua_State* L, GfxTransformation* command, int count) {
  // One arm is a reference and the other a temporary, so the conditional yields a copy that lives
  // until pushComponents returns.
  return pushComponents(L, command ? (command->transform().*Get)() : Vector4{}, count);
}

int lua_GfxModel_Trans_getScaleCenter(lua_State* L) {
  RK_TRANS_SELF("getScaleCenter");
  return getVector<&math::Transformation::getScaleCenter>(L, command, 3);
}

int lua_GfxModel_Trans_setScaleCenter(lua_State* L) {
  RK_TRANS_SELF("setScaleCenter");
  if (command) command->transform().setScaleCenter(toXYZArgs(L, 2));
  return noResults(L);
}

// Answers three angles, not a quaternion, in the order setScaleYawPitchRoll takes them.
int lua_GfxModel_Trans_getScaleRot(lua_State* L) {
  RK_TRANS_SELF("getScaleRot");
  return pushAngles(L, command, &math::Transformation::getScaleYawPitchRoll);
}

int lua_GfxModel_Trans_setScaleYawPitchRoll(lua_State* L) {
  RK_TRANS_SELF("setScaleYawPitchRoll");
  if (command) command->transform().setScaleYawPitchRoll(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResults(L);
}

int lua_GfxModel_Trans_setScaleQuat(lua_State* L) {
  RK_TRANS_SELF("setScaleQuat");
  // Takes x, y, z, w, the same order getScaleQuat answers, so its results can be passed straight
  // back.
  if (command) command->transform().setScaleQuat(xyzwArgs(L));
  return noResults(L);
}

int lua_GfxModel_Trans_getScaleQuat(lua_State* L) {
  RK_TRANS_SELF("getScaleQuat");
  return getVector<&math::Transformation::getScaleQuat>(L, command, 4);
}

int lua_GfxModel_Trans_getScale(lua_State* L) {
  RK_TRANS_SELF("getScale");
  return getVector<&math::Transformation::getScale>(L, command, 3);
}

int lua_GfxModel_Trans_setScale(lua_State* L) {
  RK_TRANS_SELF("setScale");
  if (command) command->transform().setScale(toXYZArgs(L, 2));
  return noResults(L);
}

int lua_GfxModel_Trans_setRotCenter(lua_State* L) {
  RK_TRANS_SELF("setRotCenter");
  if (command) command->transform().setRotCenter(toXYZArgs(L, 2));
  return noResults(L);
}

int lua_GfxModel_Trans_getRotCenter(lua_State* L) {
  RK_TRANS_SELF("getRotCenter");
  return getVector<&math::Transformation::getRotCenter>(L, command, 3);
}

// The script's order is yaw, pitch, roll, although the angles are stored with pitch first.
int lua_GfxModel_Trans_setYawPitchRoll(lua_State* L) {
  RK_TRANS_SELF("setYawPitchRoll");
  if (command) command->transform().setYawPitchRoll(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResults(L);
}

int lua_GfxModel_Trans_getRot(lua_State* L) {
  RK_TRANS_SELF("getRot");
  return pushAngles(L, command, &math::Transformation::getYawPitchRoll);
}

int lua_GfxModel_Trans_setRotQuat(lua_State* L) {
  RK_TRANS_SELF("setRotQuat");
  if (command) command->transform().setRotQuat(xyzwArgs(L));
  return noResults(L);
}

int lua_GfxModel_Trans_setPos(lua_State* L) {
  RK_TRANS_SELF("setPos");
  if (command) command->transform().setPos(toXYZArgs(L, 2));
  return noResults(L);
}

int lua_GfxModel_Trans_getPos(lua_State* L) {
  RK_TRANS_SELF("getPos");
  return getVector<&math::Transformation::getPos>(L, command, 3);
}

// Call it after the setters when the matrix must reflect their new values.
int lua_GfxModel_Trans_calc(lua_State* L) {
  RK_TRANS_SELF("calc");
  if (command) command->transform().buildMatrix();
  return noResults(L);
}

int lua_GfxModel_Trans_setBillboard(lua_State* L) {
  RK_TRANS_SELF("setBillboard");
  if (command) command->setBillboard(toBoolArg(L, 2));
  return noResults(L);
}

int lua_GfxModel_Trans_isBillboard(lua_State* L) {
  RK_TRANS_SELF("isBillboard");
  // The null test comes first, so a missing command answers false without being dereferenced.
  return pushBoolean(L, command && command->isBillboard());
}

}  // namespace

// The null pair ends the list, as the table is passed on without a length; new methods go above
// it.
const rk::script::NamedBinding kWorldMatrixMethods[] = {
    {"getScaleCenter", rk::script::guarded<lua_GfxModel_Trans_getScaleCenter>},
    {"setScaleCenter", rk::script::guarded<lua_GfxModel_Trans_setScaleCenter>},
    {"getScaleRot", rk::script::guarded<lua_GfxModel_Trans_getScaleRot>},
    {"setScaleYawPitchRoll", rk::script::guarded<lua_GfxModel_Trans_setScaleYawPitchRoll>},
    {"setScaleQuat", rk::script::guarded<lua_GfxModel_Trans_setScaleQuat>},
    {"getScaleQuat", rk::script::guarded<lua_GfxModel_Trans_getScaleQuat>},
    {"getScale", rk::script::guarded<lua_GfxModel_Trans_getScale>},
    {"setScale", rk::script::guarded<lua_GfxModel_Trans_setScale>},
    {"setRotCenter", rk::script::guarded<lua_GfxModel_Trans_setRotCenter>},
    {"getRotCenter", rk::script::guarded<lua_GfxModel_Trans_getRotCenter>},
    {"setYawPitchRoll", rk::script::guarded<lua_GfxModel_Trans_setYawPitchRoll>},
    {"getRot", rk::script::guarded<lua_GfxModel_Trans_getRot>},
    {"setRotQuat", rk::script::guarded<lua_GfxModel_Trans_setRotQuat>},
    {"setPos", rk::script::guarded<lua_GfxModel_Trans_setPos>},
    {"getPos", rk::script::guarded<lua_GfxModel_Trans_getPos>},
    {"calc", rk::script::guarded<lua_GfxModel_Trans_calc>},
    {"setBillboard", rk::script::guarded<lua_GfxModel_Trans_setBillboard>},
    {"isBillboard", rk::script::guarded<lua_GfxModel_Trans_isBillboard>},
    {nullptr, nullptr},
};

int lua_GfxModel_createWorldMatrix(lua_State* L) {
  RK_GFX_MODEL_SELF("lua_GfxModel_createWorldMatrix");
  // With no model the command is built on a null argument, so the script still gets an object
  // whose methods work.
  GfxTransformation* command = model ? model->createTransformation() : new GfxTransformation(nullptr);
  return pushGfxCommand(L, command, kWorldMatrixClass, kWorldMatrixMethods);
}

}  // namespace rk::script::gph
