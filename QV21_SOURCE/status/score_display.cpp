/*
 * Shows the player's score as a row of nine atlas digits and lets scripts and ended combos change
 * it. A change only alters the number; the picture follows at the next draw, when notify formats
 * the score, builds the quads and fills the buffers, and execute draws them. Both pick their
 * buffers by the lowest bit of the frame number, so they must run within the same frame, notify
 * first. The two sets alternate, which keeps one frame's refill away from the buffers the previous
 * frame drew.
 */
#include "status/score_display.h"

#include <cstdio>

#include "gfx/rk_index_buffer.h"
#include "gfx/rk_texture.h"
#include "gfx/rk_vertex_buffer.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "script/rk_lua_arg.h"
#include "status/hud_draw.h"
#include "status/status_unit.h"
#include "script/rk_lua_guard.h"

namespace status {

// Vertices 4k+1 and 4k+2 are the diagonal both triangles share; quad 1 gives 4, 5, 6, 6, 5, 7.
std::vector<std::uint32_t> quadIndices(std::size_t quads) {
  std::vector<std::uint32_t> out;
  out.reserve(quads * 6);
  for (std::uint32_t k = 0; k < quads; ++k)
    for (std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) out.push_back(4 * k + i);
  return out;
}

std::string formatScore(std::uint32_t score) {
  // Unsigned: every stored score formats as digits (a signed format would turn
  // scores past 2^31 into a minus sign, which has no cell in the atlas).
  char buffer[16];
  // 1234 becomes "000001234"; the largest value, 4294967295, takes ten characters and still fits
  // the buffer with its terminator.
  std::snprintf(buffer, sizeof buffer, "%9.9u", score);
  return buffer;
}

std::vector<HudVertex> buildScoreQuads(const std::string& digits) {
  const rk::gfx::Color white(1.0f, 1.0f, 1.0f, 1.0f);
  const rk::gfx::Color grey(64.0f / 255.0f, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f);
  std::vector<HudVertex> out;
  bool whiteSeen = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The text must hold decimal digits only, since the cell is computed from the character
    // without a check. Digit 7 gives column 3, row 1, hence u 0.75 and v 0.25.
    const int d = digits[i] - '0';
    // Once set, the flag stays set, so zeros after the first non-zero digit are white too:
    // "000001204" has five grey digits and four white ones. The last-character test leaves a score
    // of 0 with one white zero.
    whiteSeen = whiteSeen || d != 0 || i + 1 == digits.size();
    const rk::gfx::Color color = whiteSeen ? white : grey;
    const float u = 0.25f * static_cast<float>(d % 4), v = 0.25f * static_cast<float>(d / 4);
    const float x = 64.0f * static_cast<float>(i);
    // Top left, bottom left, top right, bottom right: the order quadIndices relies on. y falls
    // while v grows, so the digit stands upright.
    out.push_back({x, 0.0f, u, v, color});
    out.push_back({x, -64.0f, u, v + 0.25f, color});
    out.push_back({x + 64.0f, 0.0f, u + 0.25f, v, color});
    out.push_back({x + 64.0f, -64.0f, u + 0.25f, v + 0.25f, color});
  }
  return out;
}

}  // namespace status

namespace status {

const rk::script::LuaClass kScoreDisplayClass{"status::ScoreDisplay"};

namespace {

constexpr const char* kSource = "QV21_SOURCE/status/score_display";

ScoreDisplay* displayArg(lua_State* L, const char* method) {
  auto* display = rk::script::toLuaObject<ScoreDisplay>(L, 1, kScoreDisplayClass);
  if (!display) rk::script::reportNullObject(method);
  return display;
}

std::uint32_t unsignedArg(lua_State* L, int index) {
  return static_cast<std::uint32_t>(rk::script::toInt64Arg(L, index));
}

int lua_get(lua_State* L) {
  ScoreDisplay* display = displayArg(L, "status::ScoreDisplay::lua_get");
  // Read before the stack is cleared, while the argument there still keeps the object from being
  // collected.
  const std::uint32_t score = display ? display->score_ : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, score);
  return 1;
}

int lua_set(lua_State* L) {
  // No cap here, unlike in add: -1 is stored as 4294967295, read back as such by get, and drawn as
  // 429496729.
  if (ScoreDisplay* display = displayArg(L, "status::ScoreDisplay::lua_set")) display->score_ = unsignedArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_add(lua_State* L) {
  if (ScoreDisplay* display = displayArg(L, "status::ScoreDisplay::lua_add"))
    display->score_ = addScoreCapped(display->score_, unsignedArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

int lua_clear(lua_State* L) {
  if (ScoreDisplay* display = displayArg(L, "status::ScoreDisplay::lua_clear")) display->score_ = 0;
  lua_settop(L, 0);
  return 0;
}

int lua_setPlayerRigidBody(lua_State* L) {
  if (ScoreDisplay* display = displayArg(L, "status::ScoreDisplay::lua_setPlayerRigidBody")) {
    rk::script::LuaObjectBlock* block = rk::script::luaObjectBlock(L, 2);
    // An object reached through a cell is taken from the cell, otherwise from the block itself; an
    // argument without a block clears the pointer. The display only borrows the body and never
    // deletes it.
    display->player_rigid_body_ = !block ? nullptr : block->cell ? block->cell->object : block->object;
  }
  lua_settop(L, 0);
  return 0;
}

// Detaches the display from its model, then deletes it.
int lua_gcScoreDisplay(lua_State* L) {
  rk::script::LuaObjectBlock* block = rk::script::luaObjectBlock(L, 1);
  if (block && block->cls == &kScoreDisplayClass && block->object) {
    auto* display = static_cast<ScoreDisplay*>(block->object);
    // Emptied before the delete, so that a second run of the collector finds no object and does
    // not delete it twice.
    block->object = nullptr;
    display->detach();
    delete display;
  }
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kMethods[] = {
    {"get", rk::script::guarded<lua_get>},     {"set", rk::script::guarded<lua_set>}, {"add", rk::script::guarded<lua_add>}, {"clear", rk::script::guarded<lua_clear>},
    {"setPlayerRigidBody", rk::script::guarded<lua_setPlayerRigidBody>}, {nullptr, nullptr},
};

}  // namespace

ScoreDisplay::ScoreDisplay(rk::gfx::GfxModel* owner) : GfxModelList(owner) {}

ScoreDisplay::~ScoreDisplay() {
  player_rigid_body_ = nullptr;
  for (rk::gfx::VertexBuffer*& buffer : vertex_buffers_) releaseHeld(buffer, kSource, 181);
  for (rk::gfx::IndexBuffer*& buffer : index_buffers_) releaseHeld(buffer, kSource, 184);
  releaseHeld(texture_, kSource, 186);
  // Both are told before the memory goes, since a pointer kept to this display would dangle.
  StatusUnit::forgetPiece(this);
  ComboGauge::forgetListener(this);
  detach();
}

void ScoreDisplay::notify(rk::gfx::GfxDeviceContext&) {
  rk::DeviceContext* device = rk::DeviceContext::getInstance();
  if (!device) return;
  if (!texture_) {
    // Tried again at every draw, reported at the first.
    texture_ = loadAtlas(kScoreTexture);
    if (!texture_ && !atlas_reported_) rk::debug::writeErrorLog(kSource, 447, "status::ScoreDisplay::notify");
    atlas_reported_ = atlas_reported_ || !texture_;
  }
  const unsigned frame = device->currentFrame() & 1;
  // A score past the cap formats with more characters; the first nine are drawn.
  const std::string digits = formatScore(score_).substr(0, kDigits);
  // The result can be ignored: if no buffer could be made, the pointer stays null and drawQuads
  // skips the draw.
  uploadQuads(vertex_buffers_[frame], buildScoreQuads(digits));
  // The index buffer keeps its first size, which suits a constant count: formatScore gives at
  // least nine characters and the cut above leaves exactly nine.
  makeQuadIndices(index_buffers_[frame], kDigits);
}

void ScoreDisplay::execute(rk::gfx::GfxDeviceContext&, std::int32_t) {
  rk::DeviceContext* device = rk::DeviceContext::getInstance();
  if (!device) return;
  const unsigned frame = device->currentFrame() & 1;
  drawQuads(texture_, vertex_buffers_[frame], index_buffers_[frame]);
}

void ScoreDisplay::onComboEnd(std::uint32_t count) { score_ = addScoreCapped(score_, count * 1000u); }

void ScoreDisplay::registerMethods(lua_State* L) { rk::script::setMethods(L, kMethods); }

void ScoreDisplay::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<lua_gcScoreDisplay>);
}

}  // namespace status
