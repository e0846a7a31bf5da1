/*
 * Holds a material's colours and switches as a stack of states, where changes go to the top one.
 * reflect writes the top state into the device's material block and uploads it. backup pushes a
 * state filled from that block; release drops it and writes the switched-on colours of the state
 * below. The two belong in pairs, and the bottom state stays. Script setters change the same top
 * state, so what they set between backup and release is lost with the pop.
 */
#include "gfx/rk_material.h"

#include <cstring>

#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_constants.h"
#include "platform/driver/directx_driver/rk_directx12_model_draw_context.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::gfx {

const script::LuaClass kMaterialClass{"rk::gfx::Material"};

namespace {

constexpr const char* kSource = "src/gfx/rk_material";
// Mid grey, about 0.502 for each channel; the ambient default below is half of that, about 0.251.
const Color kDefaultDiffuse(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
const Color kDefaultAmbient(64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f);

// The destination must have room for four floats.
void copyColor(float* out, const Color& color) { std::memcpy(out, color.data(), sizeof(float) * 4); }

// A packed ARGB number as the scripts pass it: truncated toward zero to 32 bits.
Color unpackArg(lua_State* L, int index) {
  int isNumber = 0;
  // Lua also accepts a string that reads as a number. Anything else counts as 0, which gives black
  // with alpha 0.
  const lua_Number n = lua_tonumberx(L, index, &isNumber);
  // Goes through 64 bits because an opaque colour such as 0xFF804020 is too large for a signed
  // 32-bit integer. A script's -1 becomes 0xFFFFFFFF, opaque white.
  const auto argb = static_cast<std::uint32_t>(script::truncateToInt64(isNumber ? n : 0.0));
  // 0xFF804020 gives red 128/255, green 64/255, blue 32/255 and alpha 1.
  return Color(static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
               static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>((argb >> 24) & 0xFF) / 255.0f);
}

// Runs `change` on the top state of the material at argument 1; a missing
// material writes the method's entry. The stack is emptied either way.
template <class Change>
int withMaterial(lua_State* L, const char* name, Change change) {
  if (auto* material = script::toLuaObject<Material>(L, 1, kMaterialClass))
    change(material->top());
  else
    script::reportNullObject(name);
  // The setters return nothing to the script, hence the count of 0.
  lua_settop(L, 0);
  return 0;
}

// The collector: the material belongs to its node or model root, so only the
// script object's link goes.
int lua_gcMaterial(lua_State* L) {
  script::LuaObjectLinks::release(script::luaObjectBlock(L, 1));
  lua_settop(L, 0);
  return 0;
}

// The null pair ends the table, so new methods go before it.
const rk::script::NamedBinding kMethods[] = {
    {"setValid", rk::script::guarded<lua_Material_setValid>},
    {"setValidAmbient", rk::script::guarded<lua_Material_setValidAmbient>},
    {"setValidDiffuse", rk::script::guarded<lua_Material_setValidDiffuse>},
    {"setValidEmissive", rk::script::guarded<lua_Material_setValidEmissive>},
    {"setValidSpecular", rk::script::guarded<lua_Material_setValidSpecular>},
    {"setAmbientColor", rk::script::guarded<lua_Material_setAmbientColor>},
    {"setDiffuseColor", rk::script::guarded<lua_Material_setDiffuseColor>},
    {"setEmissiveColor", rk::script::guarded<lua_Material_setEmissiveColor>},
    {"setSpecularColor", rk::script::guarded<lua_Material_setSpecularColor>},
    {nullptr, nullptr},
};

}  // namespace

// Starts with one state, because top() needs a stack that is not empty.
Material::Material() : stack_(new std::deque<State>(1)) {
  State& s = top();
  s.diffuse = s.ambient = s.specular = s.emissive = Color();
  setDefault();
}

Material::~Material() {
  links_.clear();
  delete stack_;
}

// Copies the whole stack, pending backups included, but not the script links. The caller owns the
// copy.
Material* Material::clone() const {
  auto* copy = new Material;
  *copy->stack_ = *stack_;
  return copy;
}

// Replaces the whole stack, so this material's own pending backups are lost.
void Material::copy(const Material& other) {
  if (&other != this) *stack_ = *other.stack_;
}

// Resets only the top state and leaves its valid switch as it was. With the four colour switches
// off, the defaults are stored, but reflect sends Color() until a switch is turned on.
void Material::setDefault() {
  State& s = top();
  s.ambient_valid = s.diffuse_valid = s.emissive_valid = s.specular_valid = false;
  s.ambient = kDefaultAmbient;
  s.diffuse = kDefaultDiffuse;
  s.emissive = Color();
  s.specular = Color();
  s.scalar = 0.0f;
}

// Writes the stored colours whatever the switches say; ambient is not among them.
void Material::writeConstants(driver::directx::directx12::ModelDrawInfoData& data) const {
  auto* constants = data.materialConstants();
  if (!constants) return;
  copyColor(constants->diffuse, top().diffuse);
  copyColor(constants->specular, top().specular);
  copyColor(constants->emissive, top().emissive);
}

void Material::reflect() {
  const State& s = top();
  // A material that is not valid leaves the device's block as the last one set it.
  if (!s.valid) return;
  DeviceContext* context = DeviceContext::getInstance();
  DeviceContext::MaterialBlock& block = context->material();
  // A colour that is switched off is replaced by Color(), so the previous material's colour does
  // not stay in the block.
  block.diffuse = s.diffuse_valid ? s.diffuse : Color();
  block.ambient = s.ambient_valid ? s.ambient : Color();
  block.specular = s.specular_valid ? s.specular : Color();
  block.emissive = s.emissive_valid ? s.emissive : Color();
  context->uploadMaterial();
}

void Material::backup() {
  const State& s = top();
  if (!s.valid) return;
  const DeviceContext::MaterialBlock& block = DeviceContext::getInstance()->material();
  // A copy, so the state below keeps its own colours. The switches carry over, and only the values
  // held by the device are replaced.
  State saved = s;
  saved.diffuse = block.diffuse;
  saved.ambient = block.ambient;
  saved.specular = block.specular;
  saved.emissive = block.emissive;
  saved.scalar = block.power;
  stack_->push_back(saved);
}

void Material::release() {
  // Must come before top(), which cannot be used on an empty stack.
  if (stack_->empty()) {
    debug::writeErrorLog(kSource, 536, "rk::gfx::Material::releaseData");
    return;
  }
  // backup pushes nothing for a state that is not valid, so there is nothing to pop here. Changing
  // the switch between the two calls breaks the pairing.
  if (!top().valid) return;
  // The base state is never removed: a release without a backup only reports.
  if (stack_->size() == 1) {
    debug::writeErrorLog(kSource, 536, "rk::gfx::Material::releaseData");
    return;
  }
  stack_->pop_back();
  // Taken after the pop, so this is the earlier state; a reference taken before would point to the
  // removed one.
  const State& s = top();
  DeviceContext* context = DeviceContext::getInstance();
  DeviceContext::MaterialBlock& block = context->material();
  // Unlike reflect, a switched-off colour is left alone: with only diffuse_valid set, diffuse is
  // rewritten and the other three stay as they are in the block.
  if (s.diffuse_valid) block.diffuse = s.diffuse;
  if (s.ambient_valid) block.ambient = s.ambient;
  if (s.specular_valid) block.specular = s.specular;
  if (s.emissive_valid) block.emissive = s.emissive;
  context->uploadMaterial();
}

void Material::registerMethods(lua_State* L) { script::setMethods(L, kMethods); }

void Material::setMetatable(lua_State* L) { script::setObjectMetatable(L, script::guardedCollector<lua_gcMaterial>); }

int Material::pushScriptObject(lua_State* L) {
  script::LuaObjectBlock* block = nullptr;
  const int results = script::pushLuaObject(L, *this, this, kMaterialClass, &block);
  // block stays null unless the call hands one back, and only then is there something to link.
  if (block) links_.link(block);
  return results;
}

// The value is read before withMaterial empties the stack. The lambda may capture it by reference
// because it runs within the call.
int lua_Material_setValid(lua_State* L) {
  const bool on = script::toBoolArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setValid", [&](Material::State& s) { s.valid = on; });
}
// Works together with the material's valid switch: reflect sends the ambient colour only when both
// are on.
int lua_Material_setValidAmbient(lua_State* L) {
  const bool on = script::toBoolArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setValidAmbient", [&](Material::State& s) { s.ambient_valid = on; });
}
int lua_Material_setValidDiffuse(lua_State* L) {
  const bool on = script::toBoolArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setValidDiffuse", [&](Material::State& s) { s.diffuse_valid = on; });
}
int lua_Material_setValidEmissive(lua_State* L) {
  const bool on = script::toBoolArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setValidEmissive",
                      [&](Material::State& s) { s.emissive_valid = on; });
}
int lua_Material_setValidSpecular(lua_State* L) {
  const bool on = script::toBoolArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setValidSpecular",
                      [&](Material::State& s) { s.specular_valid = on; });
}
// Stores the colour without turning on its switch or uploading anything; the device gets it at a
// later reflect.
int lua_Material_setAmbientColor(lua_State* L) {
  const Color c = unpackArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setAmbientColor", [&](Material::State& s) { s.ambient = c; });
}
int lua_Material_setDiffuseColor(lua_State* L) {
  const Color c = unpackArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setDiffuseColor", [&](Material::State& s) { s.diffuse = c; });
}
int lua_Material_setEmissiveColor(lua_State* L) {
  const Color c = unpackArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setEmissiveColor", [&](Material::State& s) { s.emissive = c; });
}
// Even with its switch off, this colour reaches the constants through writeConstants.
int lua_Material_setSpecularColor(lua_State* L) {
  const Color c = unpackArg(L, 2);
  return withMaterial(L, "rk::gfx::Material::lua_setSpecularColor", [&](Material::State& s) { s.specular = c; });
}

}  // namespace rk::gfx
