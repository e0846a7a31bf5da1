/*
 * Holds the gauge values, turns them into textured quads and binds them to Lua. Scripts change a
 * value through the bindings; notify rebuilds the vertices from *value_, and execute draws what
 * notify prepared, so notify has to come first. XFieldGauge reuses this drawing by pointing value_
 * at the gauge inside its own field. That field separates a target, raised by charge, from the
 * displayed value, which run moves towards it.
 */
#include "status/gauge_display.h"

#include "gfx/rk_index_buffer.h"
#include "gfx/rk_texture.h"
#include "gfx/rk_vertex_buffer.h"
#include "kernel/rk_error_log.h"
#include "script/rk_lua_arg.h"
#include "status/hud_draw.h"
#include "status/status_unit.h"

#include <algorithm>
#include "script/rk_lua_guard.h"

namespace status {

namespace {

struct Rect {
  float l, t, r, b;
};

constexpr float kAtlas = 512.0f;
// Texel rectangles in the atlas, one title strip for each gauge type from 0 to 3; buildGaugeQuads
// indexes them with gauge_type_.
constexpr Rect kTitles[] = {{0, 64, 512, 96}, {0, 128, 512, 160}, {0, 192, 512, 224}, {0, 256, 512, 288}};
constexpr Rect kFrame = {0, 320, 256, 336};

// The lower bound is applied last, so a negative maximum gives 0 and not a negative value.
float clampTo(float value, float high) { return std::max(0.0f, std::min(value, high)); }

// Appends four corners in the order top left, bottom left, top right, bottom right, with y growing
// upwards. A quad is 16 units high and 256 wide at scale 1, so the 512 by 32 title strips are
// drawn at half size. The second title's top edge, texel 128, becomes the coordinate 128 / 512 =
// 0.25.
void addQuad(std::vector<HudVertex>& out, const Rect& rect, float top, float widthScale, const rk::gfx::Color& color) {
  const float right = 256.0f * widthScale;
  out.push_back({0.0f, top, rect.l / kAtlas, rect.t / kAtlas, color});
  out.push_back({0.0f, top - 16.0f, rect.l / kAtlas, rect.b / kAtlas, color});
  out.push_back({right, top, rect.r / kAtlas, rect.t / kAtlas, color});
  out.push_back({right, top - 16.0f, rect.r / kAtlas, rect.b / kAtlas, color});
}

}  // namespace

void GaugeValue::setNow(float value) { now_ = clampTo(value, max_); }

// Only the low 8 bits of each argument count: 255 gives 1.0, but 256 wraps to 0. Alpha comes first
// here and last in the stored colour.
void GaugeValue::setColor(std::uint32_t alpha, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  color_ = rk::gfx::Color(static_cast<float>(red & 0xFF) / 255.0f, static_cast<float>(green & 0xFF) / 255.0f,
                          static_cast<float>(blue & 0xFF) / 255.0f, static_cast<float>(alpha & 0xFF) / 255.0f);
}

// A maximum of zero or less gives 0, which avoids the division. The result can exceed 1, because
// lua_setMax leaves now_ as it is.
float GaugeValue::fraction() const { return max_ > 0.0f ? now_ / max_ : 0.0f; }

// Returns three quads, twelve vertices, in the order title, frame, bar. The count must stay the
// same for every gauge, since notify asks for the indices of exactly three quads.
std::vector<HudVertex> buildGaugeQuads(const GaugeValue& gauge) {
  std::vector<HudVertex> out;
  if (gauge.gauge_type_ < 4)
    addQuad(out, kTitles[gauge.gauge_type_], 0.0f, 1.0f, gauge.color_);
  else
    addQuad(out, Rect{0, 0, 0, 0}, 0.0f, 0.0f, rk::gfx::Color());
  addQuad(out, kFrame, -16.0f, 1.0f, gauge.color_);
  const float fraction = gauge.fraction();
  // Truncated to whole texels; held in range so that a tiny maximum stays defined.
  const float right = static_cast<float>(static_cast<long long>(std::min(fraction * 256.0f, 1.0e9f)));
  // The bar lies on the frame's row. Its width and its texture edge shrink together, so the
  // picture is cut off and not squeezed: 50 of 100 gives 128 units and texel 128.
  addQuad(out, Rect{0, 384, right, 400}, -16.0f, fraction, gauge.color_);
  return out;
}

// Sets the target too; otherwise the next run would move the value towards the old target, or drop
// it there at once.
void XFieldValue::setNowFieldGauge(float value) {
  const float v = clampTo(value, gauge.max_);
  gauge.now_ = v;
  target_now_ = v;
}

void XFieldValue::run(float dt) {
  const float max = gauge.max_;
  // The speed is the remaining distance per second, but at least 20 units per second, so the last
  // stretch does not crawl. With dt 0.1, a distance of 60 moves 6 units, while a distance of 10
  // moves 2 instead of 1.
  float now = gauge.now_ + std::max(20.0f * dt, (target_now_ - gauge.now_) * dt);
  now = clampTo(now, max);
  // Stops the minimum step from overshooting: 59 + 2 with a target of 60 ends at 60.
  now = std::min(now, target_now_);
  gauge.now_ = clampTo(now, max);
}

// Moves only the target; the displayed value follows in run. Gain beyond the maximum is lost: 95 +
// 30 with a maximum of 100 gives 100.
void XFieldValue::charge(float gain) { target_now_ = std::min(target_now_ + gain, gauge.max_); }

void ShieldValue::setNow(float value) { now_ = clampTo(value, max_); }

const rk::script::LuaClass kGaugeDisplayClass{"status::GaugeDisplay"};
const rk::script::LuaClass kXFieldGaugeClass{"status::XFieldGauge"};

namespace {

constexpr const char* kSource = "QV21_SOURCE/status/gauge_display";

// Null means the wrong or missing object has already been reported under the method's name. The
// callers then change nothing, or push 0 as the result.
GaugeValue* gaugeArg(lua_State* L, const char* method) {
  auto* gauge = rk::script::toLuaObject<GaugeDisplay>(L, 1, kGaugeDisplayClass);
  if (!gauge) rk::script::reportNullObject(method);
  return gauge ? &gauge->value() : nullptr;
}

XFieldValue* fieldArg(lua_State* L, const char* method) {
  auto* gauge = rk::script::toLuaObject<XFieldGauge>(L, 1, kXFieldGaugeClass);
  if (!gauge) rk::script::reportNullObject(method);
  return gauge ? &gauge->field() : nullptr;
}

// Clears the arguments first, so the number is the one value left on the stack.
int pushNumber(lua_State* L, float value) {
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

int done(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// Alpha, red, green, blue: each truncated, its low 8 bits over 255.
void readColor(lua_State* L, GaugeValue& gauge) {
  auto byte = [&](int index) { return static_cast<std::uint32_t>(rk::script::toInt64Arg(L, index)); };
  gauge.setColor(byte(2), byte(3), byte(4), byte(5));
}

int lua_setNow(lua_State* L) {
  if (GaugeValue* g = gaugeArg(L, "status::GaugeDisplay::lua_setNow")) g->setNow(rk::script::toFloatArg(L, 2));
  return done(L);
}
int lua_getNow(lua_State* L) {
  GaugeValue* g = gaugeArg(L, "status::GaugeDisplay::lua_getNow");
  return pushNumber(L, g ? g->now_ : 0.0f);
}
int lua_getMax(lua_State* L) {
  GaugeValue* g = gaugeArg(L, "status::GaugeDisplay::lua_getMax");
  return pushNumber(L, g ? g->max_ : 0.0f);
}
int lua_setMax(lua_State* L) {
  if (GaugeValue* g = gaugeArg(L, "status::GaugeDisplay::lua_setMax")) g->max_ = rk::script::toFloatArg(L, 2);
  return done(L);
}
int lua_setColor(lua_State* L) {
  if (GaugeValue* g = gaugeArg(L, "status::GaugeDisplay::lua_setColor")) readColor(L, *g);
  return done(L);
}

int lua_setNowFieldGauge(lua_State* L) {
  if (XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_setNowFieldGauge"))
    f->setNowFieldGauge(rk::script::toFloatArg(L, 2));
  return done(L);
}
int lua_getNowFieldGauge(lua_State* L) {
  XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_getNowFieldGauge");
  return pushNumber(L, f ? f->gauge.now_ : 0.0f);
}
int lua_setMaxFieldGauge(lua_State* L) {
  if (XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_setMaxFieldGauge"))
    f->gauge.max_ = rk::script::toFloatArg(L, 2);
  return done(L);
}
int lua_getMaxFieldGauge(lua_State* L) {
  XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_getMaxFieldGauge");
  return pushNumber(L, f ? f->gauge.max_ : 0.0f);
}
int lua_run(lua_State* L) {
  if (XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_run")) f->run(rk::script::toFloatArg(L, 2));
  return done(L);
}
// Kept apart from lua_setColor because it reads an XFieldGauge; the report uses the method name
// that scripts call.
int lua_setFieldColor(lua_State* L) {
  if (XFieldValue* f = fieldArg(L, "status::XFieldGauge::lua_setColor")) readColor(L, f->gauge);
  return done(L);
}

// The null pair marks the end of the table, so new methods go before it.
const rk::script::NamedBinding kGaugeMethods[] = {
    {"setNow", rk::script::guarded<lua_setNow>}, {"getNow", rk::script::guarded<lua_getNow>},     {"getMax", rk::script::guarded<lua_getMax>},
    {"setMax", rk::script::guarded<lua_setMax>}, {"setColor", rk::script::guarded<lua_setColor>}, {nullptr, nullptr},
};

const rk::script::NamedBinding kFieldMethods[] = {
    {"setNowFieldGauge", rk::script::guarded<lua_setNowFieldGauge>},
    {"getNowFieldGauge", rk::script::guarded<lua_getNowFieldGauge>},
    {"setMaxFieldGauge", rk::script::guarded<lua_setMaxFieldGauge>},
    {"getMaxFieldGauge", rk::script::guarded<lua_getMaxFieldGauge>},
    {"run", rk::script::guarded<lua_run>},
    {"setColor", rk::script::guarded<lua_setFieldColor>},
    {nullptr, nullptr},
};

}  // namespace

GaugeDisplay::GaugeDisplay(rk::gfx::GfxModel* owner, std::uint32_t type) : GfxModelList(owner) {
  own_.gauge_type_ = type;
}

// texture_ may still be null here, if the gauge was never notified or its atlas failed to load.
GaugeDisplay::~GaugeDisplay() {
  releaseHeld(texture_, kSource, 35);
  releaseHeld(vertex_buffer_, kSource, 36);
  releaseHeld(index_buffer_, kSource, 37);
  StatusUnit::forgetPiece(this);
  detach();
}

void GaugeDisplay::notify(rk::gfx::GfxDeviceContext&) {
  if (!texture_) {
    // Tried again at every draw, reported at the first.
    texture_ = loadAtlas(kGaugeTexture);
    if (!texture_ && !atlas_reported_) rk::debug::writeErrorLog(kSource, 60, "status::GaugeDisplay::notify");
    atlas_reported_ = atlas_reported_ || !texture_;
  }
  // The 3 must match the number of quads that buildGaugeQuads returns.
  makeQuadIndices(index_buffer_, 3);
  uploadQuads(vertex_buffer_, buildGaugeQuads(*value_));
}

void GaugeDisplay::execute(rk::gfx::GfxDeviceContext&, std::int32_t) {
  drawQuads(texture_, vertex_buffer_, index_buffer_);
}

void GaugeDisplay::registerMethods(lua_State* L) { rk::script::setMethods(L, kGaugeMethods); }

void GaugeDisplay::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<rk::script::lua_gcDeleteObject<GaugeDisplay, kGaugeDisplayClass>>);
}

// The redirection has to happen in the body, since the base constructor runs before field_ exists.
// value_ then points into this same object, so a plain memberwise copy would still refer to the
// original's field.
XFieldGauge::XFieldGauge(rk::gfx::GfxModel* owner) : GaugeDisplay(owner, 1) { value_ = &field_.gauge; }

// Does not call the base version: an X-field gauge gets the FieldGauge names in place of setNow,
// getNow, setMax and getMax.
void XFieldGauge::registerMethods(lua_State* L) { rk::script::setMethods(L, kFieldMethods); }

// Needed beside the base version because the collector is tied to one C++ type and its Lua class.
void XFieldGauge::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<rk::script::lua_gcDeleteObject<XFieldGauge, kXFieldGaugeClass>>);
}

}  // namespace status
