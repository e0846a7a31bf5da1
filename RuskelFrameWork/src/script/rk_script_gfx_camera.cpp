// The camera object: "createCamera" and the camera's methods. A camera object
// holds one counted reference on its camera; two objects for one number share
// the camera. Every method reads its camera from argument 1; anything but a
// live camera object is reported and changes nothing.
#include <cmath>

#include "col/rk_collision_capsule.h"
#include "col/rk_collision_obb.h"
#include "col/rk_collision_sphere.h"
#include "gfx/rk_camera.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_hr_exception.h"
#include "script/rk_lua_guard.h"
#include "script/rk_script_graphics.h"
#include "rk_script_graphics_internal.h"
#include "rk_script_lua_pin.h"
#include "script/rk_script_math.h"

namespace rk::script::gph {

// The address of this descriptor is the camera's type tag: toCamera hands it to the lookup,
// createCamera stores it with each object it makes, and lua_CameraDestructor compares the block's
// class pointer with it. Two descriptors with equal names would still count as different classes.
const LuaClass kCameraClass{"rk::gfx::Camera", castToInterface<gfx::Camera, policy::SharedObject>};

// Answers a borrowed pointer. The counted reference stays with the Lua object, so the methods
// below use the camera during the call and do not release it.
gfx::Camera* toCamera(lua_State* L, int index) { return toLuaObject<gfx::Camera>(L, index, kCameraClass); }

namespace {

using gfx::Camera;
using rk::math::Vector4;

// Declares a local named camera and reports a null one, but does not return. The body after it
// still runs, so it must test camera again before using it.
#define RK_CAMERA_SELF(name)                             \
  Camera* camera = toCamera(L, 1);                       \
  if (!camera) RK_GPH_REPORT_NULL(name)

// Takes three stack slots in a row, starting at first, and sets w to 0. With first = 9 it reads
// arguments 9, 10 and 11. Call it before the stack is cleared.
Vector4 vectorArg(lua_State* L, int first) {
  return {toFloatArg(L, first), toFloatArg(L, first + 1), toFloatArg(L, first + 2), 0.0f};
}

// Clears the arguments first so that the three numbers are the whole stack; w is not returned. v
// may refer into a camera whose object has just left the stack: pushing numbers allocates nothing
// in Lua, so the collector cannot run before the last read.
int pushVector(lua_State* L, const Vector4& v) {
  lua_settop(L, 0);
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
  return 3;
}

// The value comes by copy, so clearing the stack, which may drop the camera object, cannot affect
// it.
int pushFloat(lua_State* L, float value) {
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

// Methods that store one vector argument.
template <void (Camera::*Set)(const Vector4&)>
int setVector(lua_State* L) {
  // The setter is a template argument, so each instance is a plain Lua function that the guard can
  // wrap. The instances share one report name: a null camera in setEye and one in setUp log the
  // same text.
  Camera* camera = toCamera(L, 1);
  if (!camera) RK_GPH_REPORT_NULL("lua_Camera_setVector");
  if (camera) (camera->*Set)(vectorArg(L, 2));
  return noResults(L);
}

// Methods that answer one vector.
template <const Vector4& (Camera::*Get)() const>
int getVector(lua_State* L) {
  Camera* camera = toCamera(L, 1);
  if (!camera) {
    RK_GPH_REPORT_NULL("lua_Camera_getVector");
    // Without a camera the script gets no value at all, not a zero vector, so a failed call can be
    // told from a camera at the origin.
    return noResults(L);
  }
  return pushVector(L, (camera->*Get)());
}

// The viewport keeps its ratio and takes the frame buffer's width; its height
// follows from the ratio and it is centred vertically.
int normalSetup(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_normalSetup");
  // The call takes nothing but the camera, which has already been read. Both early and normal
  // exits can then return 0 on an empty stack.
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  if (!camera || !context) return 0;
  // A copy, changed step by step and stored once at the end. The depth range is not touched below,
  // so it passes through unchanged.
  rk::math::Viewport viewport = camera->viewport();
  const int fullWidth = static_cast<int>(context->screenWidth());
  const int fullHeight = static_cast<int>(context->screenHeight());
  // Must come before the viewport is changed, as the aspect is taken from the old width and
  // height. The casts keep the division in floating point: 1280 by 720 gives about 1.78, where
  // integers would give 1.
  camera->setAspect(static_cast<float>(viewport.width) / static_cast<float>(viewport.height));
  if (static_cast<std::uint32_t>(fullHeight) != viewport.height) {
    // Example: a 1280 by 720 viewport on a 1024 by 768 frame buffer gives a scale of 0.8 and a
    // height of 576. The old width is needed here, so the new one is stored only further down.
    const float scale = static_cast<float>(fullWidth) / static_cast<float>(viewport.width);
    viewport.height = static_cast<std::uint32_t>(truncateWrapToInt32(scale * static_cast<float>(viewport.height)));
  }
  // Uses the height just worked out. In the example of 576 rows on 768, the top is 384 - 288 = 96,
  // which leaves 96 rows free above and below.
  viewport.y = static_cast<std::uint32_t>(fullHeight / 2 - static_cast<int>(viewport.height) / 2);
  viewport.x = 0;
  viewport.width = static_cast<std::uint32_t>(fullWidth);
  camera->setViewport(viewport);
  return 0;
}

int setViewport(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setViewport");
  rk::math::Viewport viewport;
  // The four integers go through 64 bits and then keep their low 32, so -1 becomes 4294967295 and
  // is not clamped to 0. All the arguments are converted even without a camera; only the store at
  // the end depends on it.
  viewport.x = static_cast<std::uint32_t>(toInt64Arg(L, 2));
  viewport.y = static_cast<std::uint32_t>(toInt64Arg(L, 3));
  viewport.width = static_cast<std::uint32_t>(toInt64Arg(L, 4));
  viewport.height = static_cast<std::uint32_t>(toInt64Arg(L, 5));
  viewport.minDepth = toFloatArg(L, 6);
  viewport.maxDepth = toFloatArg(L, 7);
  if (camera) camera->setViewport(viewport);
  return noResults(L);
}

int setFovy(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFovy");
  if (camera) camera->setFovy(toFloatArg(L, 2));
  return noResults(L);
}

int setZDepth(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setZDepth");
  // Sets both clip distances in one call. setDepthMin and setDepthMax change one of them and write
  // the other back.
  if (camera) camera->setNearFar(toFloatArg(L, 2), toFloatArg(L, 3));
  return noResults(L);
}

int calc(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_calc");
  if (camera) camera->updateMatrices();
  return noResults(L);
}

int getPriority(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getPriority");
  lua_settop(L, 0);
  if (!camera) return 0;
  // The number is widened as unsigned, so a camera numbered -1 reads as 4294967295 where Lua
  // integers have 64 bits.
  lua_pushinteger(L, static_cast<std::uint32_t>(camera->number()));
  return 1;
}

int getPriorityBit(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getPriorityBit");
  lua_settop(L, 0);
  if (!camera) return 0;
  lua_pushinteger(L, camera->bit());
  return 1;
}

int getRef(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getRef");
  lua_settop(L, 0);
  if (!camera) return 0;
  // The count includes the reference held by the object the script is calling through, so a live
  // camera answers at least 1, and at least 2 while two objects share it.
  lua_pushinteger(L, camera->count());
  return 1;
}

int addYawPitchRoll(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_addYawPitchRoll");
  // The first two script arguments change places: a call with (10, 20, 30) reaches rotateEuler as
  // (20, 10, 30). Keep the swap if the argument reading is ever rewritten.
  if (camera) camera->rotateEuler(toFloatArg(L, 3), toFloatArg(L, 2), toFloatArg(L, 4));
  return noResults(L);
}

template <void (Camera::*Move)(const Vector4&, float)>
int moveOrTrack(lua_State* L) {
  // Shared by the two move and the two tracking methods, which all take a vector in arguments 2 to
  // 4 and one more number in argument 5. Their reports carry the same name.
  Camera* camera = toCamera(L, 1);
  if (!camera) RK_GPH_REPORT_NULL("lua_Camera_move");
  if (camera) (camera->*Move)(vectorArg(L, 2), toFloatArg(L, 5));
  return noResults(L);
}

template <void (Camera::*Switch)()>
int switchMover(lua_State* L) {
  // Serves the four methods that stop or run the tracking of the eye or the target. They read no
  // argument besides the camera.
  Camera* camera = toCamera(L, 1);
  if (!camera) RK_GPH_REPORT_NULL("lua_Camera_switchMover");
  if (camera) (camera->*Switch)();
  return noResults(L);
}

int setCameraMode(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setCameraMode");
  if (camera) camera->setCameraMode(toIntArg(L, 2));
  return noResults(L);
}

int setViewMatrix(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setViewMatrix");
  const rk::math::Matrix* matrix = script::math::toMatrix(L, 2);
  // Tests the camera too, so a call that lacks both camera and matrix makes one report, not two.
  if (camera && !matrix) RK_GPH_REPORT_NULL("lua_Camera_setViewMatrix");
  if (camera && matrix) camera->setViewMatrix(*matrix);
  return noResults(L);
}

// The near and far points under a screen point. A camera that cannot
// unproject (an empty viewport, near equal to far, the eye on its target, no
// field of view) answers its eye as both points: a ray of no length.
int calc2DTo3D(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_calc2DTo3D");
  // Both coordinates must be read before the stack is cleared on the next line.
  const float x = toFloatArg(L, 2), y = toFloatArg(L, 3);
  lua_settop(L, 0);
  if (!camera) return 0;
  Vector4 nearPoint, farPoint;
  if (!camera->unprojectScreenPoint(x, y, nearPoint, farPoint)) nearPoint = farPoint = camera->eye();
  // Six separate numbers, near x, y, z and then far x, y, z, so the script receives them as six
  // results and not as two tables.
  for (float v : {nearPoint.x, nearPoint.y, nearPoint.z, farPoint.x, farPoint.y, farPoint.z}) lua_pushnumber(L, v);
  return 6;
}

// Screen x, y and depth. A point the camera cannot project (one in the eye's
// plane, or any point of a camera that cannot unproject either) answers the
// viewport's centre at depth -1: outside the depth range, as a point in front
// of the near plane is.
int calc3DTo2D(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_calc3DTo2D");
  // Read before the stack is cleared, and even when there is no camera, which is harmless as the
  // copy is then dropped.
  const Vector4 point = vectorArg(L, 2);
  lua_settop(L, 0);
  if (!camera) return 0;
  Vector4 screen;
  if (!camera->projectToScreen(point, screen)) {
    const rk::math::Viewport& v = camera->viewport();
    // For a viewport at (0, 96) of 1024 by 576 this gives (512, 384, -1). The fourth component
    // only fills the vector, as pushVector leaves it out.
    screen = {static_cast<float>(v.x) + static_cast<float>(v.width) * 0.5f,
              static_cast<float>(v.y) + static_cast<float>(v.height) * 0.5f, -1.0f, 0.0f};
  }
  return pushVector(L, screen);
}

int getFovy(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getFovy");
  // A missing camera answers nothing, which a script reads as nil, and not a field of view of 0.
  // The other getters of one number do the same.
  return camera ? pushFloat(L, camera->fovy()) : noResults(L);
}

int getAspect(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getAspect");
  return camera ? pushFloat(L, camera->aspect()) : noResults(L);
}

int setAspect(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setAspect");
  // Does not last through normalSetup, which replaces the aspect with the viewport's own ratio.
  if (camera) camera->setAspect(toFloatArg(L, 2));
  return noResults(L);
}

// The camera stays pinned while the view is made: collected then, it would
// take the studio entry the view links to with it.
int getStudioInfo(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getStudioInfo");
  if (!camera) return noResults(L);
  // The pin has to be made while the camera is still at index 1. The next line clears the stack,
  // which may hold the last Lua reference to the camera object, and making the view can start the
  // collector.
  const LuaPin pinned(L, 1);
  lua_settop(L, 0);
  return pushStudioInfo(L, camera->studioInfo().top());
}

int getViewport(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getViewport");
  lua_settop(L, 0);
  if (!camera) return 0;
  const rk::math::Viewport& v = camera->viewport();
  // The results come in the order in which setViewport takes its arguments, so a script can save
  // them and pass them straight back.
  lua_pushinteger(L, v.x);
  lua_pushinteger(L, v.y);
  lua_pushinteger(L, v.width);
  lua_pushinteger(L, v.height);
  lua_pushnumber(L, v.minDepth);
  lua_pushnumber(L, v.maxDepth);
  return 6;
}

// The common end of the three isDisplay methods. They read their arguments into the body first, as
// the stack is cleared here. Without a camera there is no result, which a script's condition
// treats like false although it is nil.
int pushVisible(lua_State* L, const Camera* camera, const collision::CollisionBody& body) {
  lua_settop(L, 0);
  if (!camera) return 0;
  lua_pushboolean(L, camera->isBodyInViewport(body));
  return 1;
}

int isDisplayCapsule(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_isDisplayCapsule");
  collision::Capsule capsule;
  // Argument layout: radius in 2, height in 3, axis in 4 to 6, centre in 7 to 9. The axis gives a
  // direction only: (0, 2, 0) is normalised to (0, 1, 0), so its length does not stretch the
  // capsule.
  capsule.setRadius(toFloatArg(L, 2));
  capsule.setHeight(toFloatArg(L, 3));
  capsule.setAxisVector(rk::math::vec3Normalize(vectorArg(L, 4)));
  capsule.setCenter(vectorArg(L, 7));
  return pushVisible(L, camera, capsule);
}

int isDisplaySphere(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_isDisplaySphere");
  // The script gives the radius first, in argument 2, and the centre in 3 to 5, while the
  // constructor wants the centre first.
  const collision::Sphere sphere(vectorArg(L, 3), toFloatArg(L, 2));
  return pushVisible(L, camera, sphere);
}

int isDisplayOBB(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_isDisplayOBB");
  collision::OBB box;
  // Argument layout: size in 2 to 4, the rotation quaternion in 5 to 8, centre in 9 to 11. The
  // quaternion is passed on without being normalised here.
  box.setSize(vectorArg(L, 2));
  rk::math::Matrix frame =
      rk::math::matrixFromQuaternion({toFloatArg(L, 5), toFloatArg(L, 6), toFloatArg(L, 7), toFloatArg(L, 8)});
  const Vector4 centre = vectorArg(L, 9);
  // The rotation leaves the translation to be filled in, and that is the fourth row of the matrix.
  // Its last element is written as 1 by hand because vectorArg returns a w of 0.
  frame.m[3][0] = centre.x, frame.m[3][1] = centre.y, frame.m[3][2] = centre.z, frame.m[3][3] = 1.0f;
  box.setFromMatrix(frame);
  return pushVisible(L, camera, box);
}

template <void (Camera::*Set)(float)>
int setFloat(lua_State* L) {
  // Serves the three 3D sound settings, whose Camera setters all take one float. A null camera is
  // reported under one name for all three.
  Camera* camera = toCamera(L, 1);
  if (!camera) RK_GPH_REPORT_NULL("lua_Camera_setFloat");
  if (camera) (camera->*Set)(toFloatArg(L, 2));
  return noResults(L);
}

int setFogEnable(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogEnable");
  if (camera) camera->setFogEnable(toBoolArg(L, 2));
  return noResults(L);
}

int setFogColor(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogColor");
  if (camera) camera->setFogColor(colourNumber(L, 2));
  return noResults(L);
}

int setFogStartLength(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogStartLength");
  // The camera stores the fog range as a pair, so the other end is read back and written again.
  // With a range of 1 to 100, a start of 20 gives 20 to 100. The order of the two ends is not
  // checked here.
  if (camera) camera->setFogRange(toFloatArg(L, 2), camera->fogEnd());
  return noResults(L);
}

int setFogEndLength(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogEndLength");
  if (camera) camera->setFogRange(camera->fogStart(), toFloatArg(L, 2));
  return noResults(L);
}

int setFogTableMode(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogTableMode");
  // setFogMode takes the vertex mode first and the table mode second. Each of the two setters
  // passes the camera's current value for the mode it does not change.
  if (camera) camera->setFogMode(camera->fogVertexMode(), toIntArg(L, 2));
  return noResults(L);
}

int setFogVertexMode(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFogVertexMode");
  if (camera) camera->setFogMode(toIntArg(L, 2), camera->fogTableMode());
  return noResults(L);
}

int initFog(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_initFog");
  if (camera) {
    // Puts all the fog settings that scripts can change back to fixed values: off, one colour, a
    // range of 1 to 100, vertex mode 0 and table mode 3.
    camera->setFogEnable(false);
    camera->setFogColor(0xFF000000u);
    camera->setFogRange(1.0f, 100.0f);
    camera->setFogMode(0, 3);
  }
  return noResults(L);
}

int setValidFlare(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setValidFlare");
  if (camera) camera->setFlareValid(toBoolArg(L, 2));
  return noResults(L);
}

int setFlarePosition(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFlarePosition");
  if (camera) camera->lenseFlare().setPosition(vectorArg(L, 2));
  return noResults(L);
}

int setFlareScale(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFlareScale");
  if (camera) camera->lenseFlare().setScale(toFloatArg(L, 2));
  return noResults(L);
}

// A texture object (one that holds no texture leaves the flare without one);
// any other value is reported and changes nothing.
int setFlareTexture(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setFlareTexture");
  const bool texture = isTextureObject(L, 2);
  if (!texture) RK_GPH_REPORT_NULL("lua_Camera_setFlareTexture");
  // The class of the value was tested above, not its pointer, so toTexture may give null here, and
  // that null is passed on to take the flare's texture away.
  if (camera && texture) camera->lenseFlare().setTexture(toTexture(L, 2));
  return noResults(L);
}

// Appends the texture again when it is already a ghost. A value that holds
// no texture (a released texture object included) is reported and appends
// nothing.
int joinFlareGhostTexture(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_joinFlareGhostTexture");
  // Tests the pointer itself, unlike setFlareTexture: an empty texture object has a meaning there
  // but cannot be a ghost.
  gfx::RkTexture* texture = toTexture(L, 2);
  if (!texture) RK_GPH_REPORT_NULL("lua_Camera_joinFlareGhostTexture");
  if (camera && texture) camera->lenseFlare().joinGhostTexture(texture);
  return noResults(L);
}

int setDepthMin(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setDepthMin");
  // Writes the current far distance back unchanged. With clips of 1 and 500, a call with 5 stores
  // 5 and 500.
  if (camera) camera->setNearFar(toFloatArg(L, 2), camera->farClip());
  return noResults(L);
}

int setDepthMax(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_setDepthMax");
  if (camera) camera->setNearFar(camera->nearClip(), toFloatArg(L, 2));
  return noResults(L);
}

int getDepthMin(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getDepthMin");
  return camera ? pushFloat(L, camera->nearClip()) : noResults(L);
}

int getDepthMax(lua_State* L) {
  RK_CAMERA_SELF("lua_Camera_getDepthMax");
  return camera ? pushFloat(L, camera->farClip()) : noResults(L);
}

// The collector drops the object's reference; the last one takes the camera
// out of the manager and destroys it.
int lua_CameraDestructor(lua_State* L) {
  // Works on the block and not through toCamera, because the object pointer inside it has to be
  // cleared. A wrong class or a block already emptied ends in the report, with no reference
  // dropped.
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  if (!block || block->cls != &kCameraClass || !block->object) {
    RK_GPH_REPORT_NULL("lua_CameraDestructor");
    lua_settop(L, 0);
    return 0;
  }
  auto* camera = static_cast<Camera*>(block->object);
  // Cleared before the release, so that a second call on the same object finds null and cannot
  // drop a reference that belongs to another object. It also holds when the release throws.
  block->object = nullptr;
  // A standard exception from the release ends here, so the collector's run goes on. The object
  // has already let go of its camera and does not try again.
  try {
    camera->release("src/script/rk_script_graphics", __LINE__);
  } catch (const std::exception&) {
  }
  lua_settop(L, 0);
  return 0;
}

// The names scripts call, ended by the null pair; new entries go before it and need the same
// guarded wrapper. One template instance per setter or getter keeps the entries apart.
// setFreeCameraMode and clean are accepted but only answer no results.
const rk::script::NamedBinding kCameraMethods[] = {
    {"normalSetup", rk::script::guarded<normalSetup>},
    {"setViewport", rk::script::guarded<setViewport>},
    {"setEye", rk::script::guarded<setVector<&Camera::setEye>>},
    {"setAt", rk::script::guarded<setVector<&Camera::setAt>>},
    {"setUp", rk::script::guarded<setVector<&Camera::setUp>>},
    {"setFovy", rk::script::guarded<setFovy>},
    {"setZDepth", rk::script::guarded<setZDepth>},
    {"calc", rk::script::guarded<calc>},
    {"getPriority", rk::script::guarded<getPriority>},
    {"getPriorityBit", rk::script::guarded<getPriorityBit>},
    {"getRef", rk::script::guarded<getRef>},
    {"addYawPitchRoll", rk::script::guarded<addYawPitchRoll>},
    {"moveToAt", rk::script::guarded<moveOrTrack<&Camera::moveToAt>>},
    {"moveToEye", rk::script::guarded<moveOrTrack<&Camera::moveToEye>>},
    {"trackingAt", rk::script::guarded<moveOrTrack<&Camera::trackingAt>>},
    {"trackingEye", rk::script::guarded<moveOrTrack<&Camera::trackingEye>>},
    {"setFreeCameraMode", rk::script::guarded<noResults>},
    {"getAt", rk::script::guarded<getVector<&Camera::at>>},
    {"getEye", rk::script::guarded<getVector<&Camera::eye>>},
    {"getAtOffset", rk::script::guarded<getVector<&Camera::atOffset>>},
    {"getEyeOffset", rk::script::guarded<getVector<&Camera::eyeOffset>>},
    {"setAtOffset", rk::script::guarded<setVector<&Camera::setAtOffset>>},
    {"setEyeOffset", rk::script::guarded<setVector<&Camera::setEyeOffset>>},
    {"getViewOffset", rk::script::guarded<getVector<&Camera::viewShift>>},
    {"setViewOffset", rk::script::guarded<setVector<&Camera::setViewShift>>},
    {"setCameraMode", rk::script::guarded<setCameraMode>},
    {"setViewMatrix", rk::script::guarded<setViewMatrix>},
    {"calc2DTo3D", rk::script::guarded<calc2DTo3D>},
    {"calc3DTo2D", rk::script::guarded<calc3DTo2D>},
    {"getUp", rk::script::guarded<getVector<&Camera::up>>},
    {"stopTrackingEye", rk::script::guarded<switchMover<&Camera::stopTrackingEye>>},
    {"runTrackingEye", rk::script::guarded<switchMover<&Camera::runTrackingEye>>},
    {"stopTrackingAt", rk::script::guarded<switchMover<&Camera::stopTrackingAt>>},
    {"runTrackingAt", rk::script::guarded<switchMover<&Camera::runTrackingAt>>},
    {"getFovy", rk::script::guarded<getFovy>},
    {"getAspect", rk::script::guarded<getAspect>},
    {"setAspect", rk::script::guarded<setAspect>},
    {"getStudioInfo", rk::script::guarded<getStudioInfo>},
    {"getViewport", rk::script::guarded<getViewport>},
    {"isDisplayCapsule", rk::script::guarded<isDisplayCapsule>},
    {"isDisplaySphere", rk::script::guarded<isDisplaySphere>},
    {"isDisplayOBB", rk::script::guarded<isDisplayOBB>},
    {"set3DSoundDistanceFactor", rk::script::guarded<setFloat<&Camera::setSoundDistanceFactor>>},
    {"set3DSoundRollOffFactor", rk::script::guarded<setFloat<&Camera::setSoundRolloffFactor>>},
    {"set3DSoundZoomParam", rk::script::guarded<setFloat<&Camera::setSoundZoomParam>>},
    {"getPriority", rk::script::guarded<getPriority>},
    {"getPriorityBit", rk::script::guarded<getPriorityBit>},
    {"setFogEnable", rk::script::guarded<setFogEnable>},
    {"setFogColor", rk::script::guarded<setFogColor>},
    {"setFogStartLength", rk::script::guarded<setFogStartLength>},
    {"setFogEndLength", rk::script::guarded<setFogEndLength>},
    {"setFogTableMode", rk::script::guarded<setFogTableMode>},
    {"setFogVertexMode", rk::script::guarded<setFogVertexMode>},
    {"initFog", rk::script::guarded<initFog>},
    {"setValidFlare", rk::script::guarded<setValidFlare>},
    {"setFlarePosition", rk::script::guarded<setFlarePosition>},
    {"setFlareScale", rk::script::guarded<setFlareScale>},
    {"setFlareTexture", rk::script::guarded<setFlareTexture>},
    {"joinFlareGhostTexture", rk::script::guarded<joinFlareGhostTexture>},
    {"setDepthMin", rk::script::guarded<setDepthMin>},
    {"getDepthMin", rk::script::guarded<getDepthMin>},
    {"setDepthMax", rk::script::guarded<setDepthMax>},
    {"getDepthMax", rk::script::guarded<getDepthMax>},
    {"clean", rk::script::guarded<noResults>},
    {nullptr, nullptr},
};

}  // namespace

// The number is not limited; only cameras 0 to 14 are drawn.
int createCamera(lua_State* L) {
  // Read before the stack is cleared, so that the new object is the only thing on it when the call
  // returns.
  const int number = toIntArg(L, 1);
  lua_settop(L, 0);
  gfx::CameraManager* cameras = gfx::CameraManager::getInstance();
  // A missing manager and a failed creation both end as a null camera and take the same path: an
  // error log entry, then an exception, so the script never receives an empty camera object.
  Camera* camera = cameras ? cameras->createCamera(number) : nullptr;
  if (!camera) {
    debug::writeErrorLog("src/script/rk_script_graphics", __LINE__, "rk::script::gph::createCamera");
    throw HrException(host::E_OUTOFMEMORY, "src/script/rk_script_graphics", __LINE__, L"cam");
  }
  // The reference that belongs to the new Lua object, and the one lua_CameraDestructor gives back.
  // It is taken on each call, also when the number already has a camera; without it, collecting
  // one object could destroy a camera that another still uses.
  camera->addRef();
  return pushLuaObject(L, camera, kCameraClass, kCameraMethods, guardedCollector<lua_CameraDestructor>);
}

}  // namespace rk::script::gph
