/*
 * Runs a screen fade that lives in a singleton and is driven from Lua. The constructor builds a
 * hidden model with a wipe command and takes a reference on the camera that draws it; a fade shows
 * the model, sets the wipe's colour and time and starts its counter, and scripts then poll
 * isEndOfWipe. Script objects are linked to the wipe when they are fetched, and the destructor
 * cuts those links before it frees anything they could reach. Without a model manager the command
 * stays null and fades do nothing.
 */
#include "common/global_wipe.h"

#include "gfx/gfx_model_command/rk_gfx_wipe.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_gfx_model.h"
#include "gfx/rk_model.h"
#include "host/hresult.h"
#include "kernel/rk_hr_exception.h"
#include "kernel/rk_instance_table.h"
#include "math/rk_counter.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

const rk::script::LuaClass kGlobalWipeClass{"GlobalWipe"};

namespace {

constexpr const char* kSource = "QV21_SOURCE/common/global_wipe";
const rk::SingletonReport kReport{kSource, "GlobalWipe", 40, 48, 56};
constexpr int kWipeCamera = 12;

}  // namespace

GlobalWipe* GlobalWipe::createInstance() {
  // The wipe it replaces would stay in the draw order with nobody to hide it.
  GlobalWipe* previous = findInstance();
  GlobalWipe* wipe = rk::singletonCreate<GlobalWipe>(rk::InstanceSlot::GlobalWipe, kReport);
  // The old wipe goes last: by now the slot holds the new one, so the old destructor sees that the
  // slot is not its own and leaves it alone.
  delete previous;
  return wipe;
}

GlobalWipe* GlobalWipe::getInstance() { return rk::singletonGet<GlobalWipe>(rk::InstanceSlot::GlobalWipe, kReport); }

// For callers to whom a missing wipe is normal, such as the first create and the destructor.
GlobalWipe* GlobalWipe::findInstance() {
  return static_cast<GlobalWipe*>(rk::instanceSlot(rk::InstanceSlot::GlobalWipe));
}

void GlobalWipe::destroyInstance() { rk::singletonDestroy<GlobalWipe>(rk::InstanceSlot::GlobalWipe, kReport); }

GlobalWipe::GlobalWipe() : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::getInstance()) {
    i.model_ = models->createGfxModel();
    i.model_->setVisible(false);
    // One bit per camera: 1 << 12 is 4096, so no other camera's bit is set.
    i.model_->setRenderCameraBit(1 << kWipeCamera);
    i.wipe_ = i.model_->createWipe(2, "Global Wipe\n");
  }
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  i.cam_ = cameras ? cameras->createCamera(kWipeCamera) : nullptr;
  // C++ does not run the destructor of an object whose constructor throws, so the raw pointers
  // have to be freed here. A set model_ also means that the model manager was found above, which
  // is why it is not tested again.
  if (!i.cam_) {
    // The half-built wipe goes with the exception.
    delete i.wipe_;
    if (i.model_) {
      rk::gfx::ModelManager::getInstance()->removeModel(i.model_);
      delete i.model_;
    }
    throw HrException(host::E_OUTOFMEMORY, kSource, 95, L"impl_->cam_");
  }
  // Paired with the release in the destructor.
  i.cam_->addRef();
  i.cam_->setUp(rk::math::Vector4{0, 1, 0, 0});
  i.cam_->setAt(rk::math::Vector4{0, 0, 0, 0});
  // Ten units back along z, looking at the origin with y up.
  i.cam_->setEye(rk::math::Vector4{0, 0, -10, 0});
}

GlobalWipe::~GlobalWipe() {
  Impl& i = *impl_;
  // First of all, so that no script object still refers to the wipe while its parts are taken
  // down.
  i.scripts_.clear();
  if (i.model_) {
    if (i.wipe_) {
      // Each part is taken out of its owner before it is deleted: the command out of the model
      // here, then the model out of the manager. The other order would leave the owner with a
      // dangling pointer.
      i.model_->removeCommand(i.wipe_);
      delete i.wipe_;
    }
    // The manager may already be gone at this point, so it is looked up without demanding that it
    // exists.
    if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance()) models->removeModel(i.model_);
    delete i.model_;
  }
  if (i.cam_) i.cam_->release(kSource, 130);
  if (findInstance() == this) rk::instanceSlot(rk::InstanceSlot::GlobalWipe) = nullptr;
}

void GlobalWipe::fadeOut(double red, double green, double blue, float seconds) {
  // Testing wipe_ is enough for model_ too, since the command is only ever created from a model
  // that exists.
  if (!impl_->wipe_) return;
  impl_->model_->setVisible(true);
  impl_->wipe_->fadeOut(red, green, blue, seconds);
  impl_->wipe_->start();
}

void GlobalWipe::fadeIn(double red, double green, double blue, float seconds) {
  if (!impl_->wipe_) return;
  impl_->model_->setVisible(true);
  impl_->wipe_->fadeIn(red, green, blue, seconds);
  impl_->wipe_->start();
}

// False when there is no wipe command, the same answer as for a fade still running.
bool GlobalWipe::isEndOfWipe() const { return impl_->wipe_ && impl_->wipe_->isEndOfWipe(); }

// Runs the counter without showing the model. After reset(), a script needs setVisible or a new
// fade to see the wipe again.
void GlobalWipe::start() {
  if (impl_->wipe_) impl_->wipe_->start();
}

void GlobalWipe::stop() {
  if (impl_->wipe_) impl_->wipe_->stop();
}

void GlobalWipe::reset() {
  setVisible(false);
  stop();
}

void GlobalWipe::setVisible(bool visible) {
  if (impl_->model_) impl_->model_->setVisible(visible);
}

bool GlobalWipe::isVisible() const { return impl_->model_ && impl_->model_->isVisible(); }

namespace {

GlobalWipe* wipeArg(lua_State* L, const char* method) {
  auto* wipe = rk::script::toLuaObject<GlobalWipe>(L, 1, kGlobalWipeClass);
  if (!wipe) rk::script::reportNullObject(method);
  return wipe;
}

// Clears the stack, so callers must have read their arguments before they get here.
int done(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int pushBoolean(lua_State* L, bool value) {
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}

int lua_setVisible(lua_State* L) {
  if (GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_setVisible")) w->setVisible(rk::script::toBoolArg(L, 2));
  return done(L);
}

int lua_isVisible(lua_State* L) {
  GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_isVisible");
  return pushBoolean(L, w && w->isVisible());
}

// Both directions share this body; the flag picks the method called and the name reported.
template <bool In>
int lua_fade(lua_State* L) {
  GlobalWipe* w = wipeArg(L, In ? "GlobalWipe::lua_fadeIn" : "GlobalWipe::lua_fadeOut");
  if (w) {
    // Index 1 is the object, so the channels start at 2. A missing or non-numeric channel counts
    // as 0: fadeOut(255) gives red 255, green 0 and blue 0.
    const double r = lua_tonumberx(L, 2, nullptr), g = lua_tonumberx(L, 3, nullptr), b = lua_tonumberx(L, 4, nullptr);
    const float seconds = rk::script::toFloatArg(L, 5);
    In ? w->fadeIn(r, g, b, seconds) : w->fadeOut(r, g, b, seconds);
  }
  return done(L);
}

int lua_isEndOfWipe(lua_State* L) {
  GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_isEndOfWipe");
  return pushBoolean(L, w && w->isEndOfWipe());
}

int lua_start(lua_State* L) {
  if (GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_start")) w->start();
  return done(L);
}

int lua_stop(lua_State* L) {
  if (GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_stop")) w->stop();
  return done(L);
}

int lua_reset(lua_State* L) {
  if (GlobalWipe* w = wipeArg(L, "GlobalWipe::lua_reset")) w->reset();
  return done(L);
}

// The wipe belongs to the singleton: the collector only lets go of its link.
int lua_gcGlobalWipe(lua_State* L) {
  rk::script::LuaObjectLinks::release(rk::script::luaObjectBlock(L, 1));
  return done(L);
}

const rk::script::NamedBinding kMethods[] = {
    {"setVisible", rk::script::guarded<lua_setVisible>},
    {"isVisible", rk::script::guarded<lua_isVisible>},
    {"fadeOut", rk::script::guarded<lua_fade<false>>},
    {"fadeIn", rk::script::guarded<lua_fade<true>>},
    {"isEndOfWipe", rk::script::guarded<lua_isEndOfWipe>},
    {"start", rk::script::guarded<lua_start>},
    {"stop", rk::script::guarded<lua_stop>},
    {"reset", rk::script::guarded<lua_reset>},
    {nullptr, nullptr},
};

// Returns nothing to the script, which fetches the object with lua_getGlobalWipe.
int createGlobalWipe(lua_State* L) {
  lua_settop(L, 0);
  GlobalWipe::createInstance();
  return 0;
}

}  // namespace

void GlobalWipe::registerMethods(lua_State* L) { rk::script::setMethods(L, kMethods); }

void GlobalWipe::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<lua_gcGlobalWipe>);
}

// Goes through guardedCall because the constructor can throw HrException, and a C++ exception must
// not pass through Lua's own frames.
int lua_createGlobalWipe(lua_State* L) { return rk::script::guardedCall<createGlobalWipe>(L); }

int lua_destroyGlobalWipe(lua_State* L) {
  lua_settop(L, 0);
  GlobalWipe::destroyInstance();
  return 0;
}

int lua_getGlobalWipe(lua_State* L) {
  lua_settop(L, 0);
  GlobalWipe* wipe = GlobalWipe::getInstance();
  rk::script::LuaObjectBlock* block = nullptr;
  // With no wipe there is no instance to supply its methods and metatable, so this form names the
  // method table and collector itself. The script gets an object whose calls report and return
  // false or nothing.
  if (!wipe)
    return rk::script::pushLuaObject(L, nullptr, kGlobalWipeClass, kMethods,
                                     rk::script::guardedCollector<lua_gcGlobalWipe>);
  const int results = rk::script::pushLuaObject(L, *wipe, wipe, kGlobalWipeClass, &block);
  // Without this link the destructor could not make the object read null.
  wipe->impl().scripts_.link(block);
  return results;
}
