// The display and graphics table, and the display and device globals: the
// frame-buffer size and aspect, the background colour, the window and reset
// modes, the screen-effect settings, fixed answers about the one display
// adapter and screen format, and the render-bit constants.
#include "script/rk_script_graphics.h"
#include "script/rk_script_model.h"

#include <cmath>

#include "gfx/rk_camera.h"
#include "kernel/rk_device_context.h"
#include "rk_script_graphics_internal.h"
#include "rk_script_system_internal.h"
#include "script/rk_lua_guard.h"

namespace rk::script {

namespace gph {

namespace {
// Gives scripts their graphics functions as one table of C functions paired with script names. The
// bindings here share one order: read the arguments, clear the Lua stack, then push results and
// return how many there are. Those that need the device fetch DeviceContext on every call and have
// an answer of their own for when there is none. Several script names share a handler that only
// drops its arguments or answers a constant. graphicsFunctionTable hands out the finished array
// with its length.
constexpr int kRefreshRate = 60;
}  // namespace

int setScreenEffectMode(lua_State* L) {
  // Must be read before the stack is cleared, since clearing it discards the argument.
  const int mode = toIntArg(L, 1);
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) context->setScreenEffectMode(mode);
  return 0;
}

int getScreenEffectMode(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  // Without a context the answer is 0, which a script cannot tell from a mode of 0.
  lua_pushinteger(L, context ? context->screenEffectMode() : 0);
  return 1;
}

// Takes five arguments: two floats for the scale, then three integers. The odd spelling is also
// the name registered for scripts, so changing it in the table would break their calls.
int setZoomBulrEffectParam(lua_State* L) {
  DeviceContext::ZoomBlurParam param;
  param.scale[0] = toFloatArg(L, 1);
  param.scale[1] = toFloatArg(L, 2);
  // i runs from 0 to 2 and reads arguments 3, 4 and 5, right after the two scale factors.
  for (int i = 0; i < 3; ++i) param.values[i] = toIntArg(L, 3 + i);
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) context->setZoomBlurParam(param);
  return 0;
}

// Two results, width then height, both 0 without a context.
int getFrameBufferSize(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  lua_pushinteger(L, context ? context->screenWidth() : 0u);
  lua_pushinteger(L, context ? context->screenHeight() : 0u);
  return 2;
}

// width = height x aspect, rounded half away from zero; the height stays.
int setAspect(lua_State* L) {
  // Lua reads a missing or non-numeric argument as 0, which asks for a width of 0.
  const double aspect = lua_tonumberx(L, 1, nullptr);
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) {
    // Height 720 with aspect 1.7778 gives 1280.016, so 1280; height 5 with aspect 0.5 gives 2.5,
    // so 3.
    const double width = std::round(static_cast<double>(static_cast<int>(context->screenHeight())) * aspect);
    // A finite value is already whole after the rounding, so no fraction is left to drop here.
    context->setFrameBufferWidth(static_cast<unsigned>(truncateWrapToInt32(width)));
  }
  return 0;
}

// A zero height gives the quotient's infinity or NaN, as the division does.
int getAspect(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  // Without a context both sizes are 0, and the division below then yields NaN.
  const int width = context ? static_cast<int>(context->screenWidth()) : 0;
  const int height = context ? static_cast<int>(context->screenHeight()) : 0;
  // Dividing as doubles keeps the fraction: 1280 by 720 gives about 1.78, where integers would
  // give 1.
  lua_pushnumber(L, static_cast<double>(width) / static_cast<double>(height));
  return 1;
}

// The origin is fixed at 0, 0, so the last two results serve both as the size and as the far
// corner.
int getClientRect(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  lua_pushinteger(L, 0);
  lua_pushinteger(L, 0);
  lua_pushinteger(L, context ? static_cast<int>(context->screenWidth()) : 0);
  lua_pushinteger(L, context ? static_cast<int>(context->screenHeight()) : 0);
  return 4;
}

// Registered under three names: the adapter count, the current adapter and the current screen
// format number. Changing the answer changes all three.
int returnZero(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, 0);
  return 1;
}

// Registered as getScreenFormatNum, in step with the single format getScreenFormat describes.
int returnOne(lua_State* L) {
  lua_settop(L, 0);
  lua_pushinteger(L, 1);
  return 1;
}

// Stands behind setters that have no effect here. It returns no results, so a script that assigns
// from getShadowViewUp, which also uses it, gets nil.
int ignoreArguments(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// An adapter number passed in is discarded, so the answer is the same for each one.
int getDisplayAdapterName(lua_State* L) {
  lua_settop(L, 0);
  lua_pushstring(L, "");
  return 1;
}

// The one screen format: the frame-buffer size at 60 Hz.
int getScreenFormat(lua_State* L) {
  // A format number passed in is dropped here, so each number gets the same four results.
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  lua_pushinteger(L, context ? static_cast<int>(context->screenWidth()) : 0);
  lua_pushinteger(L, context ? static_cast<int>(context->screenHeight()) : 0);
  lua_pushinteger(L, kRefreshRate);
  lua_pushinteger(L, 0);
  return 4;
}

int getScreenFormatName(lua_State* L) {
  lua_settop(L, 0);
  // Scripts receive this exact spelling, so one that compares the text depends on it.
  lua_pushstring(L, "Unkown");
  return 1;
}

int isWindowMode(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  // The null test comes first, so a missing context answers false.
  lua_pushboolean(L, context && context->isWindowed());
  return 1;
}

// Takes no setting from the script: arguments are dropped and the mode is turned on. resetDevice
// is what turns it off.
int setResetMode(lua_State* L) {
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) context->setResetMode(true);
  return 0;
}

// Makes the same context call as setResetMode, but with false, so the two form a pair.
int resetDevice(lua_State* L) {
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) context->setResetMode(false);
  return 0;
}

int setBGColor(lua_State* L) {
  // byteChannel keeps the low eight bits and divides by 255, so 300 becomes 44 / 255 and -1
  // becomes 1.0. Alpha is fixed at 1.
  const gfx::Color colour(byteChannel(L, 1), byteChannel(L, 2), byteChannel(L, 3), 1.0f);
  lua_settop(L, 0);
  if (DeviceContext* context = DeviceContext::getInstance()) context->setClearColor(colour);
  return 0;
}

int getBGColor(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  // With no context the channels come from a default-constructed colour.
  const gfx::Color colour = context ? context->clearColor() : gfx::Color();
  // Scales each channel back and truncates it, so 0.5 gives 127.5 and then 127; the mask keeps the
  // result within 0 to 255. Alpha is not reported.
  for (float channel : {colour.getR(), colour.getG(), colour.getB()})
    lua_pushinteger(L, static_cast<int>(channel * 255.0f) & 0xFF);
  return 3;
}

// Looks the drawn cameras up and reports nothing.
int cameraDump(lua_State* L) {
  lua_settop(L, 0);
  // With no camera manager the loop is skipped. Otherwise numbers 0 to kCameraCount - 1 are looked
  // up and the results dropped.
  if (gfx::CameraManager* cameras = gfx::CameraManager::findInstance())
    for (int number = 0; number < DeviceContext::kCameraCount; ++number) cameras->getCamera(number);
  return 0;
}

namespace {

// The graphics table.
const LuaFunctionPair kGraphicsFunctions[] = {
    {guarded<setScreenEffectMode>, "setScreenEffectMode"},
    {guarded<getFrameBufferSize>, "getFrameBufferSize"},
    {guarded<getScreenEffectMode>, "getScreenEffectMode"},
    {guarded<setZoomBulrEffectParam>, "setZoomBulrEffectParam"},
    {guarded<setAspect>, "setAspect"},
    {guarded<getAspect>, "getAspect"},
    {guarded<returnZero>, "getDisplayAdapterNum"},
    {guarded<returnZero>, "getCurrentDisplayAdapter"},
    {guarded<ignoreArguments>, "setCurrentDisplayAdapter"},
    {guarded<getDisplayAdapterName>, "getDisplayAdapterName"},
    {guarded<returnZero>, "getCurrentScreenFormatNo"},
    {guarded<ignoreArguments>, "setCurrentScreenFormatNo"},
    {guarded<returnOne>, "getScreenFormatNum"},
    {guarded<getScreenFormat>, "getScreenFormat"},
    {guarded<getScreenFormatName>, "getScreenFormatName"},
    {guarded<ignoreArguments>, "setRefreshRateInHz"},
    {guarded<system::lua_returnBoolean<true>>, "isCanFullScreen"},
    {guarded<isWindowMode>, "isWindowMode"},
    {guarded<setResetMode>, "setResetMode"},
    {guarded<resetDevice>, "resetDevice"},
    {guarded<setBGColor>, "setBGColor"},
    {guarded<getBGColor>, "getBGColor"},
    {guarded<createCamera>, "createCamera"},
    {guarded<createSyncCamera>, "createSyncCamera"},
    {guarded<createLinkCameraObject>, "createLinkCameraObject"},
    {guarded<createModel>, "createModel"},
    {guarded<createGfxModel>, "createGfxModel"},
    {guarded<createTexture>, "createTexture"},
    {guarded<ignoreArguments>, "setShadowDir"},
    {guarded<ignoreArguments>, "setShadowLightLength"},
    {guarded<ignoreArguments>, "setShadowEye"},
    {guarded<calcPositionFromHitPlaneCenter>, "calcPositionFromHitPlaneCenter"},
    {guarded<ignoreArguments>, "setShadowTheta"},
    {guarded<setAmbientColor>, "setAmbientColor"},
    {guarded<ignoreArguments>, "setShadowViewUp"},
    {guarded<ignoreArguments>, "getShadowViewUp"},
    {guarded<ignoreArguments>, "calcShadowView"},
    {guarded<setEnableLighting>, "setEnableLighting"},
    {guarded<createLight>, "createLight"},
    {guarded<pushLight>, "pushLight"},
    {guarded<popLight>, "popLight"},
    {guarded<ignoreArguments>, "setupMainShader"},
    {guarded<ignoreArguments>, "releaseMainShader"},
    {guarded<ignoreArguments>, "setShadowType"},
    {guarded<createSphereModel>, "createSphereModel"},
    {guarded<fadeOut>, "fadeOut"},
    {guarded<fadeIn>, "fadeIn"},
    {guarded<isEndOfWipe>, "isEndOfWipe"},
    {guarded<wipeReset>, "wipeReset"},
    {guarded<fadeLeftToRightOut>, "fadeLeftToRightOut"},
    {guarded<fadeLeftToRightIn>, "fadeLeftToRightIn"},
    {guarded<fadeRightToLeftOut>, "fadeRightToLeftOut"},
    {guarded<fadeRightToLeftIn>, "fadeRightToLeftIn"},
    {guarded<fadeTopToBottomOut>, "fadeTopToBottomOut"},
    {guarded<fadeBottomToTopIn>, "fadeBottomToTopIn"},
    {guarded<fadeBottomToTopOut>, "fadeBottomToTopOut"},
    {guarded<fadeTopToBottomIn>, "fadeTopToBottomIn"},
    {guarded<getClientRect>, "getClientRect"},
    {guarded<renderBit<0>>, "RENDER_BIT_00"},
    {guarded<renderBit<1>>, "RENDER_BIT_01"},
    {guarded<renderBit<2>>, "RENDER_BIT_02"},
    {guarded<renderBit<3>>, "RENDER_BIT_03"},
    {guarded<renderBit<4>>, "RENDER_BIT_04"},
    {guarded<renderBit<5>>, "RENDER_BIT_05"},
    {guarded<renderBit<6>>, "RENDER_BIT_06"},
    {guarded<renderBit<7>>, "RENDER_BIT_07"},
    {guarded<renderBit<8>>, "RENDER_BIT_08"},
    {guarded<renderBit<9>>, "RENDER_BIT_09"},
    {guarded<renderBit<10>>, "RENDER_BIT_0A"},
    {guarded<renderBit<11>>, "RENDER_BIT_0B"},
    {guarded<renderBit<12>>, "RENDER_BIT_0C"},
    {guarded<renderBit<13>>, "RENDER_BIT_0D"},
    {guarded<renderBit<14>>, "RENDER_BIT_0E"},
    {guarded<renderBit<15>>, "RENDER_BIT_0F"},
    {guarded<cameraDump>, "cameraDump"},
    {guarded<setModelPause>, "setModelPause"},
    {guarded<isModelPause>, "isModelPause"},
    {guarded<dumpDisplayModelContainer>, "dumpDisplayModelContainer"},
};

}  // namespace
}  // namespace gph

// The table refers to a static array, so it stays valid after this returns.
LuaFunctionTable graphicsFunctionTable() {
  // The length is worked out from the array itself, so a new entry is counted without further
  // change. That is why this list needs no null pair at its end.
  return {gph::kGraphicsFunctions,
          static_cast<int>(sizeof gph::kGraphicsFunctions / sizeof gph::kGraphicsFunctions[0])};
}

}  // namespace rk::script
