/*
 * Keeps an ordered list of drawing commands for each model and replays it with the device's
 * current camera. A command built with an owner joins that list and remembers its position, so
 * leaving or moving needs no search. Drawing walks the list twice with separate contexts: first
 * commands are notified, then those whose owner is visible are executed, with pending batches
 * flushed where needed. The model does not own its commands: when it goes, it only cuts their
 * links to it.
 */
#include "gfx/rk_gfx_model.h"

#include <memory>

#include "gfx/gfx_model_command/rk_gfx_laser.h"
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "gfx/gfx_model_command/rk_gfx_wipe.h"
#include "gfx/rk_gfx_list_device_context.h"
#include "gfx/rk_model.h"
#include "gfx/rk_model_holder.h"
#include "kernel/rk_device_context.h"
#include "script/rk_lua_object.h"

namespace rk::gfx {

struct GfxModel::Impl {
  bool shadow_ = false;
  bool shadow_plane_ = false;
  bool shadow_plane_only_ = false;
  bool z_write_ = true;
  std::int32_t z_test_ = 1;
  // Packed ARGB: alpha 0x80, about half, over black.
  std::uint32_t shadow_color_ = 0x80000000u;
  std::list<GfxModelList*> commands_;
  script::LuaObjectLinks script_links_;
};

GfxModelList::GfxModelList(GfxModel* owner) : owner_(owner) {
  if (owner_) owner_->addCommand(this);
}

// Leaves the list first, so no model keeps a pointer to a destroyed command.
GfxModelList::~GfxModelList() {
  GfxModelList::detach();
  forgetGfxPartEverywhere(this);
}

void GfxModelList::detach() {
  if (listed_in_) listed_in_->removeCommand(this);
  owner_ = nullptr;
}

GfxModel::GfxModel() : impl_(new Impl) {}

GfxModel::~GfxModel() {
  // Commands may outlive the model. Without this, a later command destructor would call
  // removeCommand on a deleted model.
  clearCommands();
  delete impl_;
}

// Listed here before it leaves the list it was in: when memory runs out it
// stays where it was.
void GfxModel::addCommand(GfxModelList* command) {
  if (!command) return;
  auto& commands = impl_->commands_;
  // List iterators stay valid while other entries change, so place_ can be kept. Adding a command
  // already listed here moves it to the end: A, B, C becomes B, C, A.
  const auto place = commands.insert(commands.end(), command);
  if (GfxModel* previous = command->listed_in_) previous->impl_->commands_.erase(command->place_);
  command->place_ = place;
  command->listed_in_ = this;
}

void GfxModel::removeCommand(GfxModelList* command) {
  // place_ may only be erased from the list it points into; a second removal ends here.
  if (!command || command->listed_in_ != this) return;
  impl_->commands_.erase(command->place_);
  command->listed_in_ = nullptr;
  command->owner_ = nullptr;
}

void GfxModel::clearCommands() {
  for (GfxModelList* command : impl_->commands_) {
    command->owner_ = nullptr;
    command->listed_in_ = nullptr;
  }
  impl_->commands_.clear();
}

const std::list<GfxModelList*>& GfxModel::commands() const { return impl_->commands_; }

gfx_model_command::Laser* GfxModel::createLaser() { return new gfx_model_command::Laser(this); }

gfx_model_command::GfxTransformation* GfxModel::createTransformation() {
  return new gfx_model_command::GfxTransformation(this);
}

gfx_model_command::GfxWipe* GfxModel::createWipe(std::int32_t counterKind, const char* counterName) {
  return new gfx_model_command::GfxWipe(this, counterKind, counterName);
}

// Nothing a command leaves in the first context reaches the second; within
// the drawing pass, state one command leaves stays for the commands after it.
void GfxModel::drawCommands(std::int32_t arg) {
  Camera* camera = DeviceContext::getInstance()->currentCamera();
  auto prepare = [&](GfxDeviceContext& context) {
    // Only the low byte counts: 0x100 turns the test off, though zTest still returns 0x100.
    context.depth_test_ = (impl_->z_test_ & 0xFF) != 0;
    context.depth_write_ = impl_->z_write_;
  };
  {
    GfxDeviceContext context(camera);
    prepare(context);
    // Visibility is not checked here, so commands of a hidden model are notified too.
    for (GfxModelList* command : impl_->commands_) command->notify(context);
  }
  GfxDeviceContext context(camera);
  prepare(context);
  for (GfxModelList* command : impl_->commands_) {
    // A command's owner is this model while it is listed here.
    if (!command->owner_ || !command->owner_->isVisible()) continue;
    // What earlier commands batched must come out before a command that cannot join it, or the
    // drawing order would change.
    if (!command->joinsBatch()) context.flushBatch();
    command->execute(context, arg);
  }
  // The last commands may have left a batch open.
  context.flushBatch();
}

void GfxModel::draw(int arg, bool) { drawCommands(arg); }
void GfxModel::setShadowPlane(bool on) { impl_->shadow_plane_ = on; }
bool GfxModel::isShadowPlane() { return impl_->shadow_plane_; }
void GfxModel::setShadowPlaneOnly(bool on) { impl_->shadow_plane_only_ = on; }
bool GfxModel::isShadowPlaneOnly() { return impl_->shadow_plane_only_; }
bool GfxModel::isShadow() { return impl_->shadow_; }
bool GfxModel::isShadowCast() { return isShadow(); }
void GfxModel::setShadowColor(std::uint32_t argb) { impl_->shadow_color_ = argb; }
std::uint32_t GfxModel::getShadowColor() { return impl_->shadow_color_; }

GfxModel* ModelManager::createGfxModel() {
  // Deletes the model if listing it throws; afterwards the caller gets the bare pointer.
  std::unique_ptr<GfxModel> model(new GfxModel);
  model->setManager(this);
  addModel(model.get());
  return model.release();
}

bool GfxModel::isZWrite() const { return impl_->z_write_; }
void GfxModel::setZWrite(bool on) { impl_->z_write_ = on; }
std::int32_t GfxModel::zTest() const { return impl_->z_test_; }
void GfxModel::setZTest(std::int32_t on) { impl_->z_test_ = on; }
script::LuaObjectLinks& GfxModel::scriptLinks() { return impl_->script_links_; }

}  // namespace rk::gfx
