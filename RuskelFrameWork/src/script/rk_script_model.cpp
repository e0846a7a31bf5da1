// The model object: "createModel" makes a scene model of the model manager
// that its script object owns. Its methods load the model file, place the
// model, show it to cameras, light it, set its draw mode and UV offset, hand
// out its materials and bounding box and manage its culling box; the
// animation methods live in rk_script_model_anime.cpp. The object reaches
// the model through a cell the model clears when it is destroyed first.
#include "script/rk_script_model.h"

#include "col/rk_collision_obb.h"
#include "gfx/rk_material.h"
#include "gfx/rk_model_draw_info.h"
#include "gfx/rk_studio_info.h"
#include "kernel/rk_device_context.h"
#include "platform/driver/directx_driver/rk_directx12_model.h"
#include "rk_script_lua_pin.h"
#include "rk_script_model_internal.h"
#include "script/rk_script_math.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace rk::script::gph {

// Rigid bodies take the object as the model they place ("setModel").
const LuaClass kModelClass{"rk::gfx::Model", castGModel<gfx::Model>};

namespace {

using gfx::Model;


// Clears the stack before pushing, so callers must have read their script arguments by then.
// Values pushed afterwards follow z.
int pushXyz(lua_State* L, const ::rk::math::Vector4& v) {
  lua_settop(L, 0);
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
  return 3;
}

// Walks from the model to its first draw info and on to the studio, and gives null if any step is
// missing. The light methods depend on this: without a studio the setters do nothing.
gfx::StudioInfo* studioOf(Model* model) {
  gfx::ModelDrawInfo* info = model ? model->getModelDrawInfo(0) : nullptr;
  return info ? info->studio() : nullptr;
}

// The optional frame name: a string or a number, else none.
const char* frameArg(lua_State* L, int index) { return toTextArg(L, index); }

int lua_Model_load(lua_State* L) {
  const std::string name = toTextOrEmpty(L, 2);
  Model* model = heldModel(L);
  // Loading needs a device context; without one the request is dropped and the script gets no
  // error value, so it should ask isReady afterwards.
  if (model && DeviceContext::getInstance()) model->load(name.c_str());
  return noResult(L);
}

// A missing model answers false, the same as one that is not ready, so a script polling this
// method cannot tell the two apart.
int lua_ModelIsReady(lua_State* L) {
  RK_MODEL_SELF("lua_ModelIsReady");
  const bool ready = model && model->isReady();
  lua_settop(L, 0);
  lua_pushboolean(L, ready);
  return 1;
}

// Takes x, y, z, w in the order getQuat returns them, so the four results of one can be passed
// straight to the other.
int lua_ModelSetRotationQuat(lua_State* L) {
  RK_MODEL_SELF("lua_ModelSetRotationQuat");
  if (model) model->setRotQuat({toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), toFloatArg(L, 5)});
  return noResult(L);
}

int lua_Model_getQuat(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getQuat");
  // Without a model the script receives the identity rotation, which is still a valid quaternion.
  const ::rk::math::Vector4 q = model ? model->getRotQuat() : ::rk::math::Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  pushXyz(L, q);
  // w has to be pushed after pushXyz, which empties the stack first.
  lua_pushnumber(L, q.w);
  return 4;
}

// Lets a script ask for the matrix build directly; the placing methods below make no such call
// themselves.
int lua_Model_calcTransformation(lua_State* L) {
  RK_MODEL_SELF("lua_Model_calcTransformation");
  if (model) model->buildMatrix();
  return noResult(L);
}

int lua_Model_setScaling(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setScaling");
  if (model) model->setScale(toXYZArgs(L, 2));
  return noResult(L);
}

int lua_Model_setPosition(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setPosition");
  if (model) model->setPos(toXYZArgs(L, 2));
  return noResult(L);
}

// Answers three numbers even without a model, taken from a default Vector4, so script code that
// unpacks them keeps working.
int lua_Model_getPosition(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getPosition");
  return pushXyz(L, model ? model->getPos() : ::rk::math::Vector4{});
}

int lua_Model_setYawPitchRoll(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setYawPitchRoll");
  if (model) model->setYawPitchRoll(toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResult(L);
}

int lua_Model_setVisible(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setVisible");
  if (model) model->setVisible(toBoolArg(L, 2));
  return noResult(L);
}

int lua_Model_isVisible(lua_State* L) {
  RK_MODEL_SELF("lua_Model_isVisible");
  const bool visible = model && model->isVisible();
  lua_settop(L, 0);
  lua_pushboolean(L, visible);
  return 1;
}

// Does the same as setRenderCameraBit: both names write one mask on the model, so the later call
// replaces the earlier value.
int lua_Model_setRenderBit(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setRenderBit");
  if (model) model->setRenderCameraBit(toIntArg(L, 2));
  return noResult(L);
}

int lua_Model_setRenderCameraBit(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setRenderCameraBit");
  if (model) model->setRenderCameraBit(toIntArg(L, 2));
  return noResult(L);
}

int lua_Model_setRenderPriority(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setRenderPriority");
  if (model) model->setRenderPriority(toIntArg(L, 2));
  return noResult(L);
}

int lua_Model_setShadowPlane(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setShadowPlane");
  if (model) model->setShadowPlane(toBoolArg(L, 2));
  return noResult(L);
}

int lua_Model_setShadow(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setShadow");
  if (model) model->setShadow(toBoolArg(L, 2));
  return noResult(L);
}

int lua_Model_setShadowCast(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setShadowCast");
  if (model) model->setShadowCast(toBoolArg(L, 2));
  return noResult(L);
}

// Alpha in bits 24-31, then red, green and blue: the low byte of each.
int lua_Model_setShadowColor(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setShadowColor");
  // Values wrap instead of being clamped: 300 becomes 44 and -1 becomes 255. The cast to unsigned
  // comes first so that shifting the alpha byte up by 24 cannot overflow a signed int.
  auto byte = [L](int index) { return static_cast<std::uint32_t>(toIntArg(L, index)) & 0xFFu; };
  // The script passes red, green, blue, alpha as arguments 2 to 5. For example (255, 128, 0, 64)
  // packs to 0x40FF8000.
  const std::uint32_t argb = byte(5) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4);
  if (model) model->setShadowColor(argb);
  return noResult(L);
}

int lua_Model_setLightMode(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setLightMode");
  if (gfx::StudioInfo* studio = studioOf(model)) studio->setLightMode(toIntArg(L, 2));
  return noResult(L);
}

int lua_Model_getLightMode(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getLightMode");
  gfx::StudioInfo* studio = studioOf(model);
  // Mode 0 is also the answer when there is no studio to ask.
  const int mode = studio ? studio->lightMode() : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, mode);
  return 1;
}

int lua_Model_setAmbientColor(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setAmbientColor");
  // The packed colour is read as 64 bits because an opaque one does not fit a signed 32-bit
  // integer: 0xFFFFFFFF is 4294967295, above the limit of 2147483647. The cast then keeps the low
  // 32 bits. The other packed colours below are read the same way.
  if (gfx::StudioInfo* studio = studioOf(model)) studio->setAmbientColor(gfx::colorFromArgb(static_cast<std::uint32_t>(toInt64Arg(L, 2))));
  return noResult(L);
}

int lua_Model_setLightValid(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setLightValid");
  if (gfx::StudioInfo* studio = studioOf(model)) studio->setLightEnable(toIntArg(L, 2), toBoolArg(L, 3));
  return noResult(L);
}

// Writes red, green, blue, alpha, whereas the packed form has alpha in its top byte. Taking the
// array by reference makes the compiler insist on exactly four elements.
void setColour(float (&out)[4], const gfx::Color& colour) {
  out[0] = colour.getR();
  out[1] = colour.getG();
  out[2] = colour.getB();
  out[3] = colour.getA();
}

// Builds a complete light from 18 script arguments: 2 picks the entry, 3 is the type, 4 to 6 the
// packed diffuse, specular and ambient colours, 7 to 9 the position, 10 to 12 the direction and 13
// to 19 the remaining floats. The entry is replaced as a whole, so a script cannot change one
// field alone.
int lua_Model_setLightData(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setLightData");
  gfx::LightParameter light;
  light.type = toIntArg(L, 3);
  setColour(light.diffuse, gfx::colorFromArgb(static_cast<std::uint32_t>(toInt64Arg(L, 4))));
  setColour(light.specular, gfx::colorFromArgb(static_cast<std::uint32_t>(toInt64Arg(L, 5))));
  setColour(light.ambient, gfx::colorFromArgb(static_cast<std::uint32_t>(toInt64Arg(L, 6))));
  for (int i = 0; i < 3; ++i) light.position[i] = toFloatArg(L, 7 + i);
  for (int i = 0; i < 3; ++i) light.direction[i] = toFloatArg(L, 10 + i);
  // The order of these pointers is the order of the script arguments, from range at 13 to phi at
  // 19. A new field needs a place here and a higher count in the loop that follows.
  float* tail[] = {&light.range, &light.falloff, &light.attenuation0, &light.attenuation1, &light.attenuation2,
                   &light.theta, &light.phi};
  for (int i = 0; i < 7; ++i) *tail[i] = toFloatArg(L, 13 + i);
  if (gfx::StudioInfo* studio = studioOf(model)) studio->lights()[toIntArg(L, 2)] = light;
  return noResult(L);
}

// Despite its name this leaves the studio's ambient colour alone; it sets the add colour on the
// model's root and does nothing while there is no root.
int lua_Model_addAmbientColor(lua_State* L) {
  RK_MODEL_SELF("lua_Model_addAmbientColor");
  if (model && model->getRoot()) model->getRoot()->setAddColor(gfx::colorFromArgb(static_cast<std::uint32_t>(toInt64Arg(L, 2))));
  return noResult(L);
}

// The material object of the named frame (or of the model); nil when the
// model has no root or the root answers no material.
int lua_Model_getFrameMaterial(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getFrameMaterial");
  const char* frame = frameArg(L, 2);
  // The name is copied into a string of its own. The frame pointer then serves only to tell a
  // given name from none, and none is passed on as null.
  const std::string name = frame ? frame : "";
  gfx::Material* material = nullptr;
  if (model && model->getRoot() && !model->getRoot()->getFrameMaterial(material, frame ? name.c_str() : nullptr))
    ::rk::debug::writeErrorLog("src/gfx/rk_model", __LINE__, "rk::gfx::Model::getFrameMaterial");
  // The pointer decides the answer, not the result of the lookup, so a failed lookup that leaves
  // it null is logged and the script receives nil.
  if (!material) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
  }
  // The model owns the material: it stays pinned while the object is made.
  const LuaPin pinned(L, 1);
  // Emptying the stack may drop the last reference to the model object, so the pin has to be in
  // place first. It holds until the return expression below has been evaluated.
  lua_settop(L, 0);
  return material->pushScriptObject(L);
}

int lua_Model_setDrawMode(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setDrawMode");
  int mode = toIntArg(L, 2);
  // Every negative mode becomes 65535, so -1 and -7 have the same effect.
  if (mode < 0) mode = 65535;
  const char* frame = frameArg(L, 3);
  if (model) {
    // Without a frame name the mode goes to the model itself. With one it goes to that frame
    // through the root, and is dropped if there is no root yet.
    if (!frame)
      model->setDrawMode(mode);
    else if (model->getRoot())
      model->getRoot()->setDrawMode(frame, mode);
  }
  return noResult(L);
}

// Returns the low corner and then the high corner as six numbers. The count stays the same when
// there is no model, no root or a failed computation.
int lua_Model_computeBoundingBox(lua_State* L) {
  RK_MODEL_SELF("lua_Model_computeBoundingBox");
  // Asking too early is only reported; the computation below is still tried if a root exists.
  if (model && !model->isReady())
    reportModelBinding(RK_MODEL_BINDING("lua_Model_computeBoundingBox"), __LINE__);
  ::rk::math::Vector4 low{}, high{};
  const char* frame = frameArg(L, 2);
  const std::string name = frame ? frame : "";
  // A negative result means failure. Both corners are then reset, so the script never receives a
  // box that was only partly filled in.
  if (model && model->getRoot() &&
      model->getRoot()->computeBoundingBox(&low, &high, frame ? name.c_str() : nullptr) < 0)
    low = high = ::rk::math::Vector4{};
  lua_settop(L, 0);
  for (float v : {low.x, low.y, low.z, high.x, high.y, high.z}) lua_pushnumber(L, v);
  return 6;
}

int lua_Model_calcUVOffset(lua_State* L) {
  RK_MODEL_SELF("lua_Model_calcUVOffset");
  // Unlike setDrawMode and computeBoundingBox, an absent name goes on as an empty string and not
  // as null.
  const std::string frame = toTextOrEmpty(L, 2);
  // The root must be ready as well as present; until then the offset is dropped and not
  // remembered, so the script has to repeat the call later.
  if (model && model->getRoot() && model->getRoot()->isReady())
    model->getRoot()->offsetFrameUV(frame.c_str(), toFloatArg(L, 3), toFloatArg(L, 4));
  return noResult(L);
}

// Has to run before setSizeFrustumModel and setOffseteFrustumModel, which both ignore their
// arguments while the model has no culling body.
int lua_Model_createFrustumModel(lua_State* L) {
  RK_MODEL_SELF("lua_Model_createFrustumModel");
  if (model) model->createCullingBody();
  return noResult(L);
}

int lua_Model_releaseFrustumModel(lua_State* L) {
  RK_MODEL_SELF("lua_Model_releaseFrustumModel");
  if (model) model->releaseCullingBody();
  return noResult(L);
}

int lua_Model_setSizeFrustumModel(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setSizeFrustumModel");
  // The size goes to the culling body itself, so it has to be set again on a body created after a
  // release.
  if (model && model->cullingBody()) model->cullingBody()->setSize(toXYZArgs(L, 2));
  return noResult(L);
}

int lua_Model_setOffseteFrustumModel(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setOffseteFrustumModel");
  // Null when argument 2 yields no matrix; the offset already set then stays in force.
  const ::rk::math::Matrix* offset = math::toMatrix(L, 2);
  // The offset is handed to the model and not to the body, yet it is accepted only while a body
  // exists.
  if (model && model->cullingBody() && offset) model->setCullingOffset(*offset);
  return noResult(L);
}

// The model's own methods, in table order after the four shared ones.
const rk::script::NamedBinding kModelMethods[] = {
    {"load", rk::script::guarded<lua_Model_load>},
    {"isReady", rk::script::guarded<lua_ModelIsReady>},
    {"setQuat", rk::script::guarded<lua_ModelSetRotationQuat>},
    {"getQuat", rk::script::guarded<lua_Model_getQuat>},
    {"changeAnime", rk::script::guarded<lua_ModelChangeAnimation>},
    {"shiftAnime", rk::script::guarded<lua_ModelShiftAnimation>},
    {"setLoopAnime", rk::script::guarded<lua_ModelSetLoopAnimation>},
    {"setPlayAnime", rk::script::guarded<lua_ModelSetPlayAnimation>},
    {"setStopAnime", rk::script::guarded<lua_Model_setStopAnime>},
    {"setRestartAnime", rk::script::guarded<lua_Model_setRestartAnime>},
    {"isLoopAnime", rk::script::guarded<lua_Model_isLoopAnime>},
    {"isEndOfAnime", rk::script::guarded<lua_Model_isEndOfAnime>},
    {"getAnimeID", rk::script::guarded<lua_Model_getAnimeID>},
    {"getAnimeTakeNum", rk::script::guarded<lua_Model_getAnimeTakeNum>},
    {"getAnimeNameByNum", rk::script::guarded<lua_Model_getAnimeNameByNum>},
    {"getNowAnimeTime", rk::script::guarded<lua_Model_getNowAnimeTime>},
    {"getMaxAnimeTime", rk::script::guarded<lua_Model_getMaxAnimeTime>},
    {"setNowAnimeTime", rk::script::guarded<lua_Model_setNowAnimeTime>},
    {"setVisible", rk::script::guarded<lua_Model_setVisible>},
    {"isVisible", rk::script::guarded<lua_Model_isVisible>},
    {"setShadowPlane", rk::script::guarded<lua_Model_setShadowPlane>},
    {"setShadow", rk::script::guarded<lua_Model_setShadow>},
    {"setShadowCast", rk::script::guarded<lua_Model_setShadowCast>},
    {"setShadowColor", rk::script::guarded<lua_Model_setShadowColor>},
    {"findFrameCenterPoint", rk::script::guarded<lua_Model_findFrameCenterPoint>},
    {"findFramePlane", rk::script::guarded<lua_Model_findFramePlane>},
    {"findFrameSphere", rk::script::guarded<lua_Model_findFrameSphere>},
    {"findFrameAABB", rk::script::guarded<lua_Model_findFrameAABB>},
    {"attach", rk::script::guarded<lua_Model_attach>},
    {"detach", rk::script::guarded<lua_Model_detach>},
    {"getFramePosAndRot", rk::script::guarded<lua_Model_getFramePosAndRot>},
    {"calcFrameMtx", rk::script::guarded<lua_Model_calcFrameMtx>},
    {"calcTransformation", rk::script::guarded<lua_Model_calcTransformation>},
    {"mulFrameMtxNormal", rk::script::guarded<lua_Model_mulFrameMtxNormal>},
    {"mulFrameMtxCoord", rk::script::guarded<lua_Model_mulFrameMtxCoord>},
    {"searchFrameNameBack", rk::script::guarded<lua_Model_searchFrameNameBack>},
    {"setRenderBit", rk::script::guarded<lua_Model_setRenderBit>},
    {"setScaling", rk::script::guarded<lua_Model_setScaling>},
    {"setPosition", rk::script::guarded<lua_Model_setPosition>},
    {"getPosition", rk::script::guarded<lua_Model_getPosition>},
    {"setYawPitchRoll", rk::script::guarded<lua_Model_setYawPitchRoll>},
    {"setRenderCameraBit", rk::script::guarded<lua_Model_setRenderCameraBit>},
    {"setRenderPriority", rk::script::guarded<lua_Model_setRenderPriority>},
    {"setLightMode", rk::script::guarded<lua_Model_setLightMode>},
    {"setAmbientColor", rk::script::guarded<lua_Model_setAmbientColor>},
    {"getLightMode", rk::script::guarded<lua_Model_getLightMode>},
    {"setLightValid", rk::script::guarded<lua_Model_setLightValid>},
    {"setLightData", rk::script::guarded<lua_Model_setLightData>},
    {"addAmbientColor", rk::script::guarded<lua_Model_addAmbientColor>},
    {"computeBoundingBox", rk::script::guarded<lua_Model_computeBoundingBox>},
    {"attachFrameEffect", rk::script::guarded<lua_Model_attachFrameEffect>},
    {"attachFrameEffectFromEffectName", rk::script::guarded<lua_Model_attachFrameEffectFromEffectName>},
    {"getAttachFrameEffect", rk::script::guarded<lua_Model_getAttachFrameEffect>},
    {"clearAttachFrameEffectAll", rk::script::guarded<lua_Model_clearAttachFrameEffectAll>},
    {"clearAttachFrameEffect", rk::script::guarded<lua_Model_clearAttachFrameEffect>},
    {"attachFrameQueueEffect", rk::script::guarded<lua_Model_attachFrameQueueEffect>},
    {"isAliveEffectQueue", rk::script::guarded<lua_Model_isAliveEffectQueue>},
    {"isRunAnimQueue", rk::script::guarded<lua_Model_isRunAnimQueue>},
    {"clearAnimQueue", rk::script::guarded<lua_Model_clearAnimQueue>},
    {"pushAnimQueueWait", rk::script::guarded<lua_Model_pushAnimQueueWait>},
    {"pushAnimQueueEndOfWait", rk::script::guarded<lua_Model_pushAnimQueueEndOfWait>},
    {"pushAnimQueuePlay", rk::script::guarded<lua_Model_pushAnimQueuePlay>},
    {"pushAnimQueueChange", rk::script::guarded<lua_Model_pushAnimQueueChange>},
    {"pushAnimQueueShift", rk::script::guarded<lua_Model_pushAnimQueueShift>},
    {"pushAnimQueueLoop", rk::script::guarded<lua_Model_pushAnimQueueLoop>},
    {"pushAnimQueueSoundEffect", rk::script::guarded<lua_Model_pushAnimQueueSoundEffect>},
    {"getFrameMaterial", rk::script::guarded<lua_Model_getFrameMaterial>},
    {"setDrawMode", rk::script::guarded<lua_Model_setDrawMode>},
    {"setFrameQuat", rk::script::guarded<lua_Model_setFrameQuat>},
    {"createFrustumModel", rk::script::guarded<lua_Model_createFrustumModel>},
    {"releaseFrustumModel", rk::script::guarded<lua_Model_releaseFrustumModel>},
    {"setSizeFrustumModel", rk::script::guarded<lua_Model_setSizeFrustumModel>},
    {"setOffseteFrustumModel", rk::script::guarded<lua_Model_setOffseteFrustumModel>},
    {"calcUVOffset", rk::script::guarded<lua_Model_calcUVOffset>},
    {nullptr, nullptr},
};

// Tells pushLuaObject how to equip a model object: the render methods from the shared template
// first, then the table above, with lua_Model_gc as the collector.
class ModelMethods : public ILuaMethod {
 public:
  void registerMethods(lua_State* L) override {
    setModelRenderMethods<Model, kModelClass>(L);
    setMethods(L, kModelMethods);
  }
  // The collector is wrapped by guardedCollector, where ordinary methods use guarded.
  void setMetatable(lua_State* L) override { setObjectMetatable(L, guardedCollector<lua_Model_gc>); }
};

}  // namespace

int createModel(lua_State* L) {
  // Script arguments are not used, and clearing them leaves the new object or nil as the only
  // result.
  lua_settop(L, 0);
  gfx::ModelManager* manager = gfx::ModelManager::getInstance();
  // Without a model manager there is nothing to create the model, so the script receives nil and
  // should test for it.
  if (!manager) {
    lua_pushnil(L);
    return 1;
  }
  Model* model = manager->createModel();
  ModelMethods methods;
  LuaObjectBlock* block = nullptr;
  // Hands back the Lua object's block as well, because the model has to be linked to that block
  // and it does not exist before this call.
  const int results = pushLuaObject(L, methods, model, kModelClass, &block);
  // This link lets the model clear the object's cell when the engine destroys it first. Without it
  // the script object would go on pointing at freed memory.
  if (block) model->scriptLinks().link(block);
  return results;
}

// Takes the model out of the draw order and destroys it with its root. A
// model the engine destroyed first has already cleared the object's cell.
int lua_Model_gc(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // Only blocks tagged with kModelClass are handled; with anything else at index 1 the call just
  // clears the stack.
  if (block && block->cls == &kModelClass) {
    // Null here means the model is already gone, so the destruction is skipped while the block
    // below is still released.
    if (auto* model = toLuaObject<Model>(L, 1, kModelClass)) {
      // The model leaves the manager before it is deleted, so the manager is not left with a
      // dangling pointer. If the manager no longer exists, the model is still destroyed.
      if (gfx::ModelManager* manager = gfx::ModelManager::findInstance()) manager->removeModel(model);
      model->setRoot(nullptr);
      delete model;
    }
    // Runs whether or not the model was still alive, and after the delete, since a dying model
    // clears the cells linked to it.
    LuaObjectLinks::release(block);
    // With the pointer cleared, a second collector call on the same object finds no model and
    // cannot delete it twice.
    block->object = nullptr;
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace rk::script::gph
