/*
 * Reads a model's node tree from the file bytes, then searches, poses and draws it. createNodeTree
 * starts a fresh reader, the root jumps to the node part, and readRecord builds the nodes
 * recursively, each owning its children. applyPose replaces local matrices from an animation
 * controller, and darw walks the tree with the context's matrix stack. Nodes hold mesh indices,
 * not meshes, so drawing and mesh lookups need the matching mesh container, and it must be
 * registered before the tree is read for the bounding boxes to be filled.
 */
#include "platform/driver/directx_driver/dx12units/rk_dx12_node_unit.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>
#include <thread>

#include "gfx/rk_camera.h"
#include "gfx/rk_index_buffer.h"
#include "gfx/rk_texture.h"
#include "gfx/rk_vertex_buffer.h"
#include "host/xmath.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_anime_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_mesh_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_texture.h"
#include "platform/driver/directx_driver/rk_directx12_model.h"
#include "platform/driver/directx_driver/rk_directx12_model_draw_context.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"
#include "platform/driver/rk_model_root.h"

namespace rk::driver::directx::directx12 {

namespace {

constexpr const char* kSource = "src/platform/driver/directx_driver/dx12units/rk_dx12_node_unit";
const SingletonReport kReport{kSource, "rk::driver::directx::directx12::DX12NodeUnit", 40, 48, 56};
constexpr const char* kCreateNode = "rk::driver::directx::directx12::DX12ModelNode::createNode";
constexpr const char* kDarw = "rk::driver::directx::directx12::DX12ModelNode::darw";
// The smallest NODE record: its tag and name, transform and mesh count, the
// CHILD tag and count, CHILD-END and NEND with the name, each padded to 16.
constexpr std::uint32_t kMinNodeBytes = 16 + 48 + 16 + 16 + 16 + 16;
// Nesting deeper than this is taken for damage rather than a model.
constexpr int kMaxDepth = 256;

void report(int line, const char* text) { debug::writeErrorLog(kSource, line, text); }

math::Matrix fromXm(const host::xmath::Matrix& m) {
  math::Matrix out;
  // A plain byte copy, so both matrix types must keep the same size and element order.
  std::memcpy(&out, &m, sizeof out);
  return out;
}

// Checks a tag at the cursor (reporting a mismatch), then skips it and pads.
void expectTag(ModelReader& r, const char* tag, bool pad = true) {
  // A wrong tag is logged and skipped like the right one; reading stops through the bounds checks,
  // not here.
  if (!r.isString(tag)) report(120, kCreateNode);
  r.advanceString();
  if (pad) r.advance16byte();
}

void readFloats(ModelReader& r, float* out, int count) {
  for (int i = 0; i < count; ++i) {
    // Past the end of the data readDWORD yields 0, so the missing floats come out as 0 and the
    // reader's overrun flag tells of it.
    const std::uint32_t bits = r.readDWORD();
    std::memcpy(&out[i], &bits, 4);
  }
}

bool matches(const DX12ModelNode& node, const std::string& name, int hash) {
  // The integer compare rejects nearly all nodes cheaply; the name compare settles two names with
  // the same hash.
  return node.hash() == hash && node.name() == name;
}

void copyColor(float* out, const float* in) { std::memcpy(out, in, sizeof(float) * 4); }

}  // namespace

DX12ModelNode::DX12ModelNode() {
  // The box starts inside out, so the first mesh merged in sets both corners. A box with min above
  // max therefore means that no mesh was merged.
  std::fill(std::begin(box_min_), std::end(box_min_), FLT_MAX);
  std::fill(std::begin(box_max_), std::end(box_max_), -FLT_MAX);
}

DX12ModelNode::~DX12ModelNode() = default;

host::HResult DX12ModelNode::createNode(ModelReader& reader, DX12ModelNode* parent) {
  return readRecord(reader, parent, 0);
}

// A record holds the NODE tag and name, scale, rotation and translation, the mesh indices, the
// CHILD tag and count, the nested records, then CHILD-END and NEND with the name again. Damage
// returns S_OK with the reader pushed into overrun: the loops of all enclosing records then stop,
// and the part of the tree read so far is kept. The one failure code made here is E_OUTOFMEMORY.
host::HResult DX12ModelNode::readRecord(ModelReader& r, DX12ModelNode* parent, int depth) {
  parent_ = parent;
  // No padding after this tag: the name follows its zero directly, and the two are padded to 16
  // bytes together.
  expectTag(r, "NODE", false);
  name_ = r.string();
  r.advanceString();
  r.advance16byte();
  // A trailing underscore hides a node: "body_" gives 0, while "body" and an empty name give 1.
  // darw skips the meshes of a hidden node but still visits its children.
  visible_ = name_.empty() || name_.back() != '_' ? 1 : 0;

  float s[3], q[4], t[3];
  readFloats(r, s, 3);
  q[0] = q[1] = q[2] = 0.0f, q[3] = 1.0f;
  readFloats(r, q, 4);
  readFloats(r, t, 3);
  // The rows are scale, rotation and translation. They are kept apart from local_ because
  // applyPose passes them to the controller after local_ may have been overwritten by an earlier
  // pose.
  for (int i = 0; i < 3; ++i) bind_[0][i] = s[i], bind_[2][i] = t[i];
  for (int i = 0; i < 4; ++i) bind_[1][i] = q[i];
  // Scale comes first, then rotation, then translation, in row-vector order; another order would
  // scale or rotate the translation as well.
  local_ = fromXm(host::xmath::matrixMultiply(
      host::xmath::matrixMultiply(host::xmath::matrixScaling(s[0], s[1], s[2]),
                                  host::xmath::matrixRotationQuaternion({q[0], q[1], q[2], q[3]})),
      host::xmath::matrixTranslation(t[0], t[1], t[2])));
  std::fill(std::begin(box_min_), std::end(box_min_), FLT_MAX);
  std::fill(std::begin(box_max_), std::end(box_max_), -FLT_MAX);

  // Mesh indices: the count must fit in the bytes that are left.
  const std::uint32_t meshes = r.readDWORD();
  // Dividing the bytes left avoids a product that could wrap: with 100 bytes left up to 25 indices
  // pass, whereas a count of 0x40000001 times 4 would wrap to 4 in 32 bits.
  if (meshes > r.remaining() / 4) {
    report(150, kCreateNode);
    // One byte more than is left forces the overrun on purpose, which is how the enclosing records
    // learn that they must stop.
    r.advanceByte(r.remaining() + 1);
    return host::S_OK;
  }
  const ModelMeshContainer* container = nullptr;
  // find adds no reference, so this pointer is only borrowed while the record is read.
  if (singletonExists(InstanceSlot::MeshUnit) && r.resource())
    container = DX12MeshUnit::getInstance()->find(r.resource()->name());
  for (std::uint32_t i = 0; i < meshes; ++i) {
    const std::uint32_t index = r.readDWORD();
    mesh_indices_.push_back(index);
    // Without the container (its mesh part was never read) the box stays empty.
    if (!container) continue;
    // The bad index has already been stored, to keep the list as the file has it. Code that walks
    // mesh_indices_ must therefore test each index against the container again, as darw and
    // collectFrameMeshes do.
    if (index >= container->meshes.size()) {
      report(162, kCreateNode);
      continue;
    }
    const MeshContainer* mesh = container->meshes[index];
    for (int k = 0; k < 3; ++k) {
      box_min_[k] = std::min(box_min_[k], mesh->boxMin[k]);
      box_max_[k] = std::max(box_max_[k], mesh->boxMax[k]);
    }
  }
  r.advance16byte();

  expectTag(r, "CHILD");
  const std::uint32_t children = r.readDWORD();
  r.advance16byte();
  if (r.overrun()) return host::S_OK;
  // The smallest record is 128 bytes, so with 1000 bytes left at most 7 children are accepted. The
  // depth limit bounds the recursion, and with it the stack: a node at depth 256 may exist but may
  // not have children.
  if (children > r.remaining() / kMinNodeBytes || (children > 0 && depth >= kMaxDepth)) {
    // A count the bytes cannot hold, or nesting no model has: stop reading here.
    report(180, kCreateNode);
    r.advanceByte(r.remaining() + 1);
    return host::S_OK;
  }
  for (std::uint32_t i = 0; i < children && !r.overrun(); ++i) {
    std::unique_ptr<DX12ModelNode> child(new (std::nothrow) DX12ModelNode);
    if (!child) return host::E_OUTOFMEMORY;
    const host::HResult hr = child->readRecord(r, this, depth + 1);
    // The child is attached before its result is looked at, so the parent owns it and frees it
    // with the rest of the tree if the read failed.
    children_.push_back(std::move(child));
    if (host::failed(hr)) return hr;
  }
  expectTag(r, "CHILD-END");
  expectTag(r, "NEND", false);
  // The closing name should repeat the opening one. A difference hints that the nesting went
  // astray, but it is logged only.
  if (r.string() != name_) report(196, kCreateNode);
  r.advanceString();
  r.advance16byte();
  hash_ = res::nameKey(name_);
  return host::S_OK;
}

std::size_t DX12ModelNode::countNodes() const {
  std::size_t n = 1;
  for (const auto& child : children_) n += child->countNodes();
  return n;
}

// Searches depth first and gives the product of the local matrices from the matching node up to
// the given parent. With repeated names the first node in file order wins, and out is left
// untouched when nothing matches.
bool DX12ModelNode::findFrameMatrix(math::Matrix& out, const math::Matrix& parent, const std::string& name,
                                    int hash) const {
  const math::Matrix combined = math::matrixMultiply(local_, parent);
  if (matches(*this, name, hash)) {
    out = combined;
    return true;
  }
  for (const auto& child : children_)
    if (child->findFrameMatrix(out, combined, name, hash)) return true;
  return false;
}

bool DX12ModelNode::findFrameMaterial(gfx::Material*& out, const char* name, int hash) {
  // A null name matches at once, so the node that was asked returns its own material. The null
  // test must stay first, because matches would build a std::string from the pointer.
  if (!name || matches(*this, name, hash)) {
    out = &material_;
    return true;
  }
  for (const auto& child : children_)
    if (child->findFrameMaterial(out, name, hash)) return true;
  return false;
}

bool DX12ModelNode::collectFrameMeshes(std::vector<MeshContainer*>& out, const ModelMeshContainer* container,
                                       const std::string& name, int hash) const {
  // The first match ends the search, and true means that the node was found, not that meshes were
  // added: a null container or a node without meshes gives true with out unchanged. Meshes of
  // child nodes are not included.
  if (matches(*this, name, hash)) {
    if (container)
      for (std::uint32_t index : mesh_indices_)
        if (index < container->meshes.size()) out.push_back(container->meshes[index]);
    return true;
  }
  for (const auto& child : children_)
    if (child->collectFrameMeshes(out, container, name, hash)) return true;
  return false;
}

void DX12ModelNode::applyPose(const math::Matrix& parent, const DX12AnimationController* controller) {
  if (controller) {
    host::xmath::Matrix animated;
    const host::xmath::Vector bind[3] = {{bind_[0][0], bind_[0][1], bind_[0][2], bind_[0][3]},
                                         {bind_[1][0], bind_[1][1], bind_[1][2], bind_[1][3]},
                                         {bind_[2][0], bind_[2][1], bind_[2][2], bind_[2][3]}};
    // A node for which the controller has no matrix keeps its local_, be it from the file or from
    // an earlier pose.
    if (controller->getNodeMatrix(name_, animated, bind)) local_ = fromXm(animated);
  }
  const math::Matrix combined = math::matrixMultiply(local_, parent);
  for (const auto& child : children_) child->applyPose(combined, controller);
}

void DX12ModelNode::darw(Directx12ModelDrawContext& context, ModelMeshContainer* container, DX12ModelNode* parent,
                         bool useRootMaterial) {
  // Pushed for hidden nodes too, since their children still need this transform. The pop at the
  // end must match it on every path, so this function has no early return.
  context.push(local_);
  if (visible_ && container) {
    DeviceContext* device = DeviceContext::getInstance();
    const bool shadow = context.isShadowPass();
    // Chosen once per node, not once per mesh. The continue statements below leave only the mesh
    // loop, so the matching popPipeline is still reached.
    device->pushPipeline(shadow ? PIPELINE_MODEL_SHADOW : PIPELINE_MODEL_DRAW);
    ModelRoot* root = context.root();
    for (std::uint32_t index : mesh_indices_) {
      if (index >= container->meshes.size()) continue;  // reported when the tree was read
      MeshContainer* mesh = container->meshes[index];
      ModelDrawInfoData* data = context.allocDrawData();
      data->setUsed(true);
      DX12Material* constants = data->materialConstants();
      if (!constants) continue;  // no device: nothing can be drawn
      std::memset(constants->shadow_color, 0, sizeof constants->shadow_color);
      constants->shadow_pass = shadow ? 1 : 0;
      constants->untextured = 0;

      math::Matrix world = context.getTop();
      // The first case that fits decides the constants: the shadow pass, the root's material when
      // asked for, this node's own material if valid, the material from the model file, and last
      // plain white.
      if (shadow) {
        gfx::Camera* camera = device->currentCamera();
        std::vector<int> planes;
        // The list can only be filled through a camera, so a non-empty list also proves that
        // camera is not null in the branch that uses it.
        if (camera) camera->studioInfo().top()->listShadowPlanes(planes);
        if (planes.empty()) {
          reports_.write(kSource, 300, kDarw);
        } else {
          // Only the first listed plane casts a shadow. Its matrix is applied after the world
          // matrix, so the mesh is flattened where it stands in the scene.
          world = math::matrixMultiply(world, camera->studioInfo().top()->shadowPlanes().at(planes.front()).matrix);
          constants->shadow_color[3] = 0.5f;
        }
      } else if (useRootMaterial) {
        gfx::Material* material = nullptr;
        // The null name makes the lookup return the material of the first node asked instead of
        // searching by name.
        if (root && root->getFrameMaterial(material, nullptr) && material)
          material->writeConstants(*data);
        else
          reports_.write(kSource, 310, "rk::gfx::Model::getFrameMaterial");
      } else if (material_.top().valid) {
        material_.writeConstants(*data);
        gfx::Material* frame = nullptr;
        // The node's own material is written first, then its emissive colour is replaced by that
        // of the frame found by name through the root. Where names repeat, that is the first node
        // so named.
        if (root && root->getFrameMaterial(frame, name_.c_str()) && frame) {
          const gfx::Color emissive = frame->getEmissive();
          copyColor(constants->emissive, emissive.data());
        } else {
          reports_.write(kSource, 320, "rk::gfx::Model::getFrameMaterial");
        }
      } else if (mesh->material) {
        copyColor(constants->diffuse, mesh->material->diffuse);
        copyColor(constants->specular, mesh->material->specular);
        std::memset(constants->emissive, 0, sizeof constants->emissive);
      } else {
        // A mesh whose material index lay outside the list: plain white.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        copyColor(constants->diffuse, white);
        std::memset(constants->specular, 0, sizeof constants->specular);
        std::memset(constants->emissive, 0, sizeof constants->emissive);
      }

      // A texture that failed to load has no view: the mesh draws untextured.
      gfx::RkTexture* texture = mesh->material ? mesh->material->textures[0] : nullptr;
      auto* gpuTexture = dynamic_cast<gfx::RkTexture12*>(texture);
      // A mesh without a material, an empty texture slot 0 and a texture without a view all end
      // here, because dynamic_cast of a null pointer gives null.
      if (!gpuTexture || !gpuTexture->hasView()) constants->untextured = 1;

      data->setWorld(world);
      context.bindDrawData(data);
      device->setTexture(texture);
      if (!mesh->vertexBuffer || !mesh->indexBuffer || !mesh->indexBuffer->view() || !mesh->vertexBuffer->view())
        continue;  // a mesh without indices is an empty draw
      host::gpu::GraphicsCommandList* list = device->getNowCommandList();
      if (!list) continue;
      device->sendVertexBuffer(mesh->vertexBuffer);
      list->iaSetIndexBuffer(mesh->indexBuffer->view());
      list->iaSetPrimitiveTopology(host::gpu::D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      list->drawIndexedInstanced(mesh->indexBuffer->getCount(), 1, 0, 0, 0);
    }
    device->popPipeline();
  }
  for (const auto& child : children_) child->darw(context, container, this, useRootMaterial);
  context.pop();
  (void)parent;
}

DX12ModelNodeRoot::~DX12ModelNodeRoot() = default;

// The file opens with the EX-FILE tag, padded to 16 bytes, and then the offset of the node part
// from the start of the data. Unlike damage inside a record, a wrong tag or offset fails the whole
// tree.
host::HResult DX12ModelNodeRoot::createNode(ModelReader& r, DX12ModelNode* parent) {
  if (!r.isString("EX-FILE")) {
    report(240, "rk::driver::directx::directx12::DX12ModelNodeRoot::createNode");
    return host::E_FAIL;
  }
  r.advanceString();
  r.advance16byte();
  const std::uint32_t offset = r.readDWORD();
  // From the start of the data the cursor is now at 20, so an offset of 16 is refused and 20 is
  // the lowest accepted. Without the lower bound the unsigned subtraction below would wrap to a
  // huge step.
  if (offset > r.size() || offset < r.cursor()) {
    report(248, "rk::res::ResourceReader::seek");
    return host::E_FAIL;
  }
  r.advanceByte(offset - r.cursor());
  return readRecord(r, parent, 0);
}

DX12NodeUnit* DX12NodeUnit::createInstance() { return singletonCreate<DX12NodeUnit>(InstanceSlot::NodeUnit, kReport); }
DX12NodeUnit* DX12NodeUnit::getInstance() { return singletonGet<DX12NodeUnit>(InstanceSlot::NodeUnit, kReport); }
void DX12NodeUnit::destroyInstance() { singletonDestroy<DX12NodeUnit>(InstanceSlot::NodeUnit, kReport); }

DX12ModelNodeRoot* DX12NodeUnit::createNodeTree(res::ResourceData* resource) {
  // A reader of its own starts at the first byte, however far the mesh part was read with another
  // one.
  ModelReader reader(resource);
  auto* root = new (std::nothrow) DX12ModelNodeRoot(resource);
  const host::HResult hr = root ? root->createNode(reader, nullptr) : host::E_OUTOFMEMORY;
  // The caller owns the returned tree. Success includes a tree cut short by damage; null is left
  // for a bad header and for lack of memory.
  if (host::succeeded(hr)) return root;
  // The box runs on a thread of its own while this thread waits for it.
  delete root;
  std::thread box(debug::makeErrorMessageTask(DeviceContext::getInstance()->getWindowHandle(), hr));
  box.join();
  return nullptr;
}

}  // namespace rk::driver::directx::directx12
