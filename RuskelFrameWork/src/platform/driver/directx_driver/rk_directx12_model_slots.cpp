// The model root's operations once its file is loaded: animation control,
// frame queries, texture-coordinate offsets, materials and the draw.
#include <cstring>

#include "gfx/rk_camera.h"
#include "gfx/rk_model_draw_info.h"
#include "gfx/rk_vertex_buffer.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_anime_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_node_unit.h"
#include "platform/driver/directx_driver/rk_directx12_model.h"
#include "platform/driver/directx_driver/rk_directx12_model_draw_context.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"

namespace rk::driver::directx {

using directx12::MeshContainer;

namespace {
constexpr const char* kSource = "src/platform/driver/directx_driver/rk_directx12_model";
constexpr std::size_t kUvOffset = 24;  // texture coordinates inside a 44-byte vertex
}  // namespace

void DxModelRoot12::setLoopAnime(bool loop) {
  if (controller_) controller_->setLoop(loop);
}
bool DxModelRoot12::isLoopAnime() { return controller_ && controller_->getLoop(); }
// The argument is ignored; a take is chosen through changeAnime or shiftAnime.
void DxModelRoot12::setPlayAnime(int) {
  if (controller_) controller_->setPlaying();
}
bool DxModelRoot12::shiftAnime(int take, float blendSeconds) {
  return controller_ && controller_->changeTake(take, blendSeconds);
}
void DxModelRoot12::changeAnime(int take) {
  if (controller_) controller_->setTake(take);
}
// Without a controller, an animation or a name the answer is false and take keeps its old value.
bool DxModelRoot12::getAnimeID(int& take, const char* name) {
  return controller_ && controller_->anime() && name && controller_->anime()->getTakeIndexByName(name, take);
}
// A model without a controller counts as ended, so code waiting for the end of an animation is not
// held up by it.
bool DxModelRoot12::isEndOfAnime() { return !controller_ || controller_->isEndOfTake(); }
float DxModelRoot12::getNowAnimeTime() { return controller_ ? controller_->getTime() : 0.0f; }
void DxModelRoot12::setNowAnimeTime(float time) {
  if (controller_) controller_->setTime(time);
}
float DxModelRoot12::getMaxAnimeTime() { return controller_ ? controller_->getLength() : 0.0f; }

void DxModelRoot12::updateAnime(float seconds) {
  if (controller_) controller_->update(seconds);
}

// The node tree receives the controller's pose here and not in updateAnime, so call this after the
// time has moved.
void DxModelRoot12::applyPose() {
  if (node_tree_ && controller_) node_tree_->applyPose(base_, controller_);
}

int DxModelRoot12::getAnimeTakeNum() { return controller_ ? controller_->getTakeCount() : 0; }

// With three takes, 0 to 2 give names and anything else gives "none". The pointer refers to the
// take's own string and lives no longer than that entry.
const char* DxModelRoot12::getAnimeNameByNum(int index) {
  if (!controller_ || !controller_->anime() || index < 0 ||
      static_cast<std::size_t>(index) >= controller_->anime()->takes.size())
    return "none";
  return controller_->anime()->takes[static_cast<std::size_t>(index)].first.c_str();
}

// No name is the model itself: the identity, found.
bool DxModelRoot12::getFrameMatrix(math::Matrix& out, const char* frame) {
  if (!frame || !*frame) {
    out = math::matrixIdentity();
    return true;
  }
  // A missing node tree fails without a report; only a name that the tree does not find is written
  // to the log.
  if (!node_tree_) return false;
  if (node_tree_->findFrameMatrix(out, base_, frame, res::nameKey(frame))) return true;
  frame_reports_.write(kSource, 690, "rk::driver::directx::DxModelRoot12::getFrameMatrix", frame);
  return false;
}

// Null alone selects the root material; an empty string goes through the node search, unlike in
// getFrameMatrix.
bool DxModelRoot12::getFrameMaterial(gfx::Material*& out, const char* frame) {
  if (!frame) {
    out = &root_material_;
    return true;
  }
  if (node_tree_ && node_tree_->findFrameMaterial(out, frame, res::nameKey(frame))) return true;
  frame_reports_.write(kSource, 700, "rk::driver::directx::DxModelRoot12::getFrameMaterial", frame);
  return false;
}

// The index plays no part: every call gives the same shared object that the draw context falls
// back to.
gfx::ModelDrawInfo* DxModelRoot12::getModelDrawInfo(int) { return &gfx::ModelDrawInfo::shared(); }

void DxModelRoot12::offsetFrameUV(const char* frame, float du, float dv) {
  if (state_ != kReady || !node_tree_ || !frame) return;
  std::vector<MeshContainer*> meshes;
  if (!node_tree_->collectFrameMeshes(meshes, mesh_container_, frame, res::nameKey(frame))) {
    frame_reports_.write(kSource, 720, "rk::driver::directx::DxModelRoot12::offsetFrameUV", frame);
    return;
  }
  for (MeshContainer* mesh : meshes) {
    // A mesh needs both a GPU buffer to write to and CPU vertices to start from.
    if (!mesh->vertexBuffer || mesh->vertices.empty()) continue;
    // Each call starts from the file's coordinates: the CPU copy stays as read.
    std::vector<std::uint8_t> moved = mesh->vertices;
    // Only whole vertices are touched. With 44-byte vertices and 100 bytes, the loop runs at 0 and
    // 44, changes the coordinates at 24 and 68, and leaves the last 12 bytes alone.
    for (std::size_t at = 0; at + directx12::kModelVertexBytes <= moved.size(); at += directx12::kModelVertexBytes) {
      float uv[2];
      // The buffer is plain bytes, so the floats go through memcpy instead of a pointer cast.
      std::memcpy(uv, moved.data() + at + kUvOffset, sizeof uv);
      uv[0] += du, uv[1] += dv;
      std::memcpy(moved.data() + at + kUvOffset, uv, sizeof uv);
    }
    // Offsets replace each other instead of adding up: a du of 0.1 followed by 0.2 leaves the mesh
    // moved by 0.2.
    mesh->vertexBuffer->copy(moved.data(), moved.size());
  }
}

// The root, pipeline and matrix set here are taken back at the end, so an early return added
// between them would leave the context and the device's pipeline stack unbalanced. The context
// must already have a matrix from begin, or push logs an error.
void DxModelRoot12::draw(directx12::Directx12ModelDrawContext& context) {
  if (state_ != kReady || !visible_ || !node_tree_) return;
  DeviceContext* device = DeviceContext::getInstance();
  // The mesh unit's container for the resource name is preferred; the model's own serves when
  // there is no resource or no mesh unit.
  directx12::ModelMeshContainer* container =
      resource_ && singletonExists(InstanceSlot::MeshUnit)
          ? directx12::DX12MeshUnit::getInstance()->find(resource_->name())
          : mesh_container_;
  context.setRoot(this);
  device->pushPipeline(PIPELINE_MODEL_DRAW);
  // base_ goes on top of the matrix from begin, so the nodes are drawn relative to the placed
  // model.
  context.push(base_);

  // A model with its own studio lights them for its meshes; one with its
  // lighting off draws unlit. Either way the pass's constants come back after.
  bool ownLights = false;
  const gfx::StudioInfo* studio = context.drawInfo()->studio();
  if (!context.isShadowPass() && studio && device->currentCamera() &&
      (studio->lightMode() == gfx::StudioInfo::kOwnLights || studio->lightMode() == gfx::StudioInfo::kLightingOff)) {
    // The studio's lights replace the pass's constants, and ownLights remembers this so that
    // bindPassConstants runs only after such a change.
    device->applyStudioLights(*studio);
    ownLights = true;
  }
  // The flag reaches the node tree in a shadow pass too, although the material constants are
  // written only outside it.
  const bool rootMaterial = root_material_.top().valid;
  if (rootMaterial && !context.isShadowPass()) {
    // The pool entry also receives the current matrix, but only its material slot is bound here,
    // before the nodes draw.
    directx12::ModelDrawInfoData* data = context.allocDrawData();
    data->setUsed(true);
    root_material_.writeConstants(*data);
    if (host::gpu::GraphicsCommandList* list = device->getNowCommandList())
      if (data->materialSlot()->mapped()) data->materialSlot()->bind(list);
  }
  node_tree_->darw(context, container, nullptr, rootMaterial);
  if (ownLights) device->bindPassConstants();

  context.pop();
  device->popPipeline();
  context.setRoot(nullptr);
}

}  // namespace rk::driver::directx

namespace rk {

// Each call makes a new root, even for a name used before, and no pointer to it is kept here.
driver::directx::DxModelRoot12* DeviceContext::createModelRoot(const std::string& name) {
  return new driver::directx::DxModelRoot12(name);
}

}  // namespace rk
