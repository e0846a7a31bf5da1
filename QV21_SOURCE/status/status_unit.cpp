/*
 * Gives scripts the shield gauge, the combo gauge and the status unit that ties the display pieces
 * together. The entry methods store plain pointers in the unit's Record, so the gauges'
 * destructors call forgetPiece, and deleted window parts come in through forgetGfxPart. Linking a
 * gauge item puts a synchroniser into its window's list, from where the value is copied before
 * drawing. The combo gauge is a task: update steps its chain and then copies the banner state to a
 * text window of its own. The one shared unit lives in an instance slot and is counted by its
 * script objects.
 */
#include "status/status_unit.h"

#include <algorithm>
#include <set>

#include "effect/rk_effect_system.h"
#include "effect/rk_effect_unit.h"
#include "font/rk_font_function.h"
#include "gfx/gfx_model_command/rk_gfx_model_state.h"
#include "gfx/gfx_model_command/window_items/rk_window_item.h"
#include "gfx/rk_model.h"
#include "kernel/rk_device_context.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_shared_methods.h"
#include "script/rk_script_graphics.h"
#include "script/rk_lua_guard.h"

namespace status {

const rk::script::LuaClass kShieldGaugeClass{"status::ShieldGauge"};
// The cast to SharedObject goes with the collector chosen in setMetatable, which is a general one
// and not written for StatusUnit. ComboGauge below names Task for a like reason: its "run" and
// "stop" are the task library's own functions.
const rk::script::LuaClass kStatusUnitClass{"status::StatusUnit",
                                            rk::script::castToInterface<StatusUnit, rk::policy::SharedObject>};
const rk::script::LuaClass kComboGaugeClass{"status::ComboGauge",
                                            rk::script::castToInterface<ComboGauge, rk::task::Task>};

namespace {

// Fetches the gauge a method was called on and gives a pointer into its values, valid while the
// gauge lives. With a wrong object it reports the method's name and returns null, which setters
// take as "do nothing" and getters as 0.
ShieldValue* shieldArg(lua_State* L, const char* method) {
  auto* gauge = rk::script::toLuaObject<ShieldGauge>(L, 1, kShieldGaugeClass);
  if (!gauge) rk::script::reportNullObject(method);
  return gauge ? &gauge->value() : nullptr;
}

int lua_setMaxGauge(lua_State* L) {
  // The maximum is written straight to its field and the current value is left as it is, whereas
  // setNowGauge goes through ShieldValue::setNow.
  if (ShieldValue* v = shieldArg(L, "status::ShieldGauge::lua_setMaxGauge")) v->max_ = rk::script::toFloatArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_setNowGauge(lua_State* L) {
  if (ShieldValue* v = shieldArg(L, "status::ShieldGauge::lua_setNowGauge")) v->setNow(rk::script::toFloatArg(L, 2));
  lua_settop(L, 0);
  return 0;
}

// One body serves both getters, the field being chosen at compile time through the member pointer.
// Both report under the name lua_getGauge, so a log entry does not tell which of the two was
// called.
template <float ShieldValue::*Field>
int lua_getField(lua_State* L) {
  ShieldValue* v = shieldArg(L, "status::ShieldGauge::lua_getGauge");
  // Copied before the stack is cleared, because afterwards the stack no longer keeps the gauge
  // from being collected.
  const float value = v ? v->*Field : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

int lua_calcLerp(lua_State* L) {
  ShieldValue* v = shieldArg(L, "status::ShieldGauge::lua_calcLerp");
  const float lerp = v ? v->calcLerp() : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, lerp);
  return 1;
}

const rk::script::NamedBinding kShieldMethods[] = {
    {"setMaxGauge", rk::script::guarded<lua_setMaxGauge>},
    {"getMaxGauge", rk::script::guarded<lua_getField<&ShieldValue::max_>>},
    {"setNowGauge", rk::script::guarded<lua_setNowGauge>},
    {"getNowGauge", rk::script::guarded<lua_getField<&ShieldValue::now_>>},
    {"calcLerp", rk::script::guarded<lua_calcLerp>},
    {nullptr, nullptr},
};

}  // namespace

// Clears the unit's entry and the synchroniser's source together, as lua_entryShieldGauge set them
// together. Entering a gauge takes no reference, so the collector can delete one that is still
// entered.
ShieldGauge::~ShieldGauge() { StatusUnit::forgetPiece(this); }

void ShieldGauge::registerMethods(lua_State* L) { rk::script::setMethods(L, kShieldMethods); }

void ShieldGauge::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<rk::script::lua_gcDeleteObject<ShieldGauge, kShieldGaugeClass>>);
}

namespace {

constexpr const char* kSource = "QV21_SOURCE/status/status_unit";

StatusUnit* unitArg(lua_State* L, const char* method) {
  auto* unit = rk::script::toLuaObject<StatusUnit>(L, 1, kStatusUnitClass);
  if (!unit) rk::script::reportNullObject(method);
  return unit;
}

// A piece argument of an entry method: the object, or null with an entry
// naming the method (the unit then keeps what it had).
template <class T>
T* pieceArg(lua_State* L, const rk::script::LuaClass& cls, const char* method) {
  auto* piece = rk::script::toLuaObject<T>(L, 2, cls);
  if (!piece) rk::script::reportNullObject(method);
  return piece;
}

int lua_entryScoreDisplay(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryScoreDisplay";
  StatusUnit* unit = unitArg(L, kName);
  // The piece is looked up only when the unit was found, so a failing call leaves one report and
  // not two. The other entry methods follow the same order.
  auto* display = unit ? pieceArg<ScoreDisplay>(L, kScoreDisplayClass, kName) : nullptr;
  if (display) unit->record().score_display_ = display;
  lua_settop(L, 0);
  return 0;
}

int lua_entryShieldGauge(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryShieldGauge";
  StatusUnit* unit = unitArg(L, kName);
  auto* gauge = unit ? pieceArg<ShieldGauge>(L, kShieldGaugeClass, kName) : nullptr;
  if (gauge) {
    // The same gauge is stored twice: once as the unit's own entry and once as the source its
    // synchroniser reads. Setting only one would leave the two showing different gauges.
    unit->record().shield_gauge_ = gauge;
    unit->record().sync_shield_gauge_.source_ = gauge;
  }
  lua_settop(L, 0);
  return 0;
}

int lua_entryShieldGaugeWindowItem(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryShieldGaugeWindowItem";
  StatusUnit* unit = unitArg(L, kName);
  using rk::gfx::gfx_model_command::WindowItemGauge;
  auto* item = unit ? pieceArg<WindowItemGauge>(L, rk::script::gph::kWindowItemGaugeClass, kName) : nullptr;
  if (item) {
    StatusUnit::linkGaugeItem(unit->record().sync_shield_gauge_, item);
  }
  lua_settop(L, 0);
  return 0;
}

int lua_entryXFieldGauge(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryXFieldGauge";
  StatusUnit* unit = unitArg(L, kName);
  auto* gauge = unit ? pieceArg<XFieldGauge>(L, kXFieldGaugeClass, kName) : nullptr;
  if (gauge) {
    unit->record().x_field_gauge_ = gauge;
    unit->record().sync_x_field_gauge_.source_ = gauge;
  }
  lua_settop(L, 0);
  return 0;
}

int lua_entryComboGauge(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryComboGauge";
  StatusUnit* unit = unitArg(L, kName);
  auto* gauge = unit ? pieceArg<ComboGauge>(L, kComboGaugeClass, kName) : nullptr;
  if (gauge) {
    unit->record().combo_gauge_ = gauge;
    unit->record().sync_combo_gauge_.source_ = gauge;
  }
  lua_settop(L, 0);
  return 0;
}

int lua_entryComboGaugeWindowItem(lua_State* L) {
  constexpr const char* kName = "status::StatusUnit::lua_entryComboGaugeWindowItem";
  StatusUnit* unit = unitArg(L, kName);
  using rk::gfx::gfx_model_command::WindowItemGauge;
  auto* item = unit ? pieceArg<WindowItemGauge>(L, rk::script::gph::kWindowItemGaugeClass, kName) : nullptr;
  if (item) {
    // Item and source are set by separate methods, so scripts may enter the gauge and its window
    // item in either order. Until both are there, SyncComboGauge::sync does nothing.
    StatusUnit::linkGaugeItem(unit->record().sync_combo_gauge_, item);
  }
  lua_settop(L, 0);
  return 0;
}

// Takes its two arguments and does nothing with them.
int lua_entryStatusStringUnit(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int lua_setVisible(lua_State* L) {
  if (StatusUnit* unit = unitArg(L, "status::StatusUnit::lua_setVisible"))
    unit->record().visible_ = rk::script::toBoolArg(L, 2);
  lua_settop(L, 0);
  return 0;
}

int lua_getRef(lua_State* L) {
  StatusUnit* unit = unitArg(L, "status::StatusUnit::lua_getRef");
  const int count = unit ? unit->count() : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, count);
  return 1;
}

const rk::script::NamedBinding kUnitMethods[] = {
    {"entryScoreDisplay", rk::script::guarded<lua_entryScoreDisplay>},
    {"entryShieldGauge", rk::script::guarded<lua_entryShieldGauge>},
    {"entryShieldGaugeWindowItem", rk::script::guarded<lua_entryShieldGaugeWindowItem>},
    {"entryXFieldGauge", rk::script::guarded<lua_entryXFieldGauge>},
    {"entryComboGauge", rk::script::guarded<lua_entryComboGauge>},
    {"entryComboGaugeWindowItem", rk::script::guarded<lua_entryComboGaugeWindowItem>},
    {"entryStatusStringUnit", rk::script::guarded<lua_entryStatusStringUnit>},
    {"setVisible", rk::script::guarded<lua_setVisible>},
    {"getRef", rk::script::guarded<lua_getRef>},
    {nullptr, nullptr},
};

}  // namespace

namespace {

using rk::gfx::gfx_model_command::GfxWindow;
using rk::gfx::gfx_model_command::WindowItemGauge;

// Takes the synchroniser out of the list of the window it sits in, which must still be alive.
// Clearing window_ makes a second call harmless.
template <class Source>
void leaveWindow(WindowItemSync<WindowItemGauge, Source>& sync) {
  if (sync.window_) sync.window_->impl().sync_items_.remove(&sync);
  sync.window_ = nullptr;
}

template <class Source>
void forgetPart(WindowItemSync<WindowItemGauge, Source>& sync, const void* part) {
  // A going window is only forgotten, not asked to drop the synchroniser. This test comes before
  // the item's, so that leaveWindow finds no window if both match. The casts to the base class
  // matter: under multiple inheritance a base can have another address than the whole object, and
  // the comparison is by address.
  if (sync.window_ && part == static_cast<rk::gfx::GfxModelList*>(sync.window_)) sync.window_ = nullptr;
  if (sync.item_ && part == static_cast<rk::gfx::gfx_model_command::WindowItemAdapter*>(sync.item_)) {
    sync.item_ = nullptr;
    // The item is gone but its window may live on, so the synchroniser still has to leave that
    // window's list.
    leaveWindow(sync);
  }
}

}  // namespace

// The record is built before the registration, so a part deleted right afterwards already finds
// synchronisers to check.
StatusUnit::StatusUnit() : record_(std::make_unique<Record>()) { rk::gfx::registerGfxPartHolder(this); }

StatusUnit::~StatusUnit() {
  rk::gfx::unregisterGfxPartHolder(this);
  // The synchronisers are stored inside the record, which is freed once this body ends. A window
  // still listing one would then call sync on freed memory.
  leaveWindow(record_->sync_shield_gauge_);
  leaveWindow(record_->sync_combo_gauge_);
}

// Leaves the old window first, since window_ is about to be overwritten and is the only note of
// which list holds the synchroniser. Linking the same item twice therefore still leaves one entry.
// A null item just unlinks, and an item without an owner is kept but joins no list.
template <class Source>
void StatusUnit::linkGaugeItem(WindowItemSync<WindowItemGauge, Source>& sync, WindowItemGauge* item) {
  leaveWindow(sync);
  sync.item_ = item;
  sync.window_ = item ? item->owner() : nullptr;
  if (sync.window_) sync.window_->addSyncItem(&sync);
}
// The header only declares the template, so the two source types in use are instantiated here.
// Linking a further type from another source file needs a line of its own.
template void StatusUnit::linkGaugeItem(WindowItemSync<WindowItemGauge, ShieldGauge>&, WindowItemGauge*);
template void StatusUnit::linkGaugeItem(WindowItemSync<WindowItemGauge, ComboGauge>&, WindowItemGauge*);

void StatusUnit::forgetGfxPart(const void* part) {
  forgetPart(record_->sync_shield_gauge_, part);
  forgetPart(record_->sync_combo_gauge_, part);
}

StatusUnit* StatusUnit::getInstance() {
  auto* unit = static_cast<StatusUnit*>(rk::instanceSlot(rk::InstanceSlot::StatusUnit));
  if (!unit) rk::debug::writeErrorLog(kSource, 311, "status::StatusUnit::getInstance");
  return unit;
}

void StatusUnit::destroy() {
  // The comparison keeps a unit that is not the registered one from emptying the slot of another.
  if (rk::instanceSlot(rk::InstanceSlot::StatusUnit) == this) rk::instanceSlot(rk::InstanceSlot::StatusUnit) = nullptr;
}

void StatusUnit::registerMethods(lua_State* L) { rk::script::setMethods(L, kUnitMethods); }

void StatusUnit::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<rk::script::lua_gcReleaseSharedObject>);
}

// Repeated calls share one unit: two calls give two script objects and two references, and each
// object's collector gives one back. After the last release the slot is empty, so the next call
// starts with a fresh record, no pieces entered and visible_ false.
int lua_createGameStatusUnit(lua_State* L) {
  lua_settop(L, 0);
  auto* unit = static_cast<StatusUnit*>(rk::instanceSlot(rk::InstanceSlot::StatusUnit));
  if (!unit) {
    unit = new StatusUnit();
    rk::instanceSlot(rk::InstanceSlot::StatusUnit) = unit;
  }
  unit->addRef();
  return rk::script::pushLuaObject(L, *unit, unit, kStatusUnitClass);
}

int lua_createGameStatusShiledGauge(lua_State* L) {
  auto* gauge = new ShieldGauge();
  return rk::script::pushLuaObject(L, *gauge, gauge, kShieldGaugeClass);
}

StatusUnit* StatusUnit::findInstance() {
  return static_cast<StatusUnit*>(rk::instanceSlot(rk::InstanceSlot::StatusUnit));
}

void StatusUnit::forgetPiece(const void* piece) {
  // Uses the lookup without a report, because a piece outliving the unit is a normal case here.
  StatusUnit* unit = findInstance();
  if (!unit || !piece) return;
  Record& r = unit->record();
  // Compares plain addresses, so a caller has to pass the piece as its full type. A ComboGauge
  // passed as its ILuaMethod base could have another address and would stay entered.
  auto forget = [piece](auto*& pointer) {
    if (static_cast<const void*>(pointer) == piece) pointer = nullptr;
  };
  forget(r.score_display_);
  forget(r.shield_gauge_);
  forget(r.sync_shield_gauge_.source_);
  forget(r.x_field_gauge_);
  forget(r.sync_x_field_gauge_.source_);
  forget(r.combo_gauge_);
  forget(r.sync_combo_gauge_.source_);
}

namespace {

// Plays the message effect on effect unit 3; false (with an entry at `line`
// naming `operation`) when there is no such unit.
void playMessage(const char* effect, const rk::math::Vector4& position, int line, const char* operation) {
  rk::effect::EffectSystem* effects = rk::effect::EffectSystem::getInstance();
  rk::effect::EffectUnit* unit = effects ? effects->getEffectUnit(3) : nullptr;
  if (!unit) {
    rk::debug::writeErrorLog(kSource, line, operation);
    return;
  }
  // The release belongs to the path that obtained a unit; the early return above has none to give
  // back. The line number passed in tells the three print methods apart in the log.
  unit->play(effect, position, rk::math::Vector4{0, 0, 0, 0}, rk::math::Vector4{1, 1, 1, 0});
  unit->release(kSource, line);
}

}  // namespace

void StatusUnit::printPowerUp(const rk::math::Vector4& position) {
  playMessage("effect/power_up_mes", position, 528, "status::StatusUnit::printPowerUp");
}

void StatusUnit::printShieldRecovery(const rk::math::Vector4& position) {
  playMessage("effect/recovery_mes", position, 542, "status::StatusUnit::printShieldRecovery");
}

void StatusUnit::printBonus(const rk::math::Vector4& position) {
  // The two halves are independent: without an effect unit the call is logged and the score still
  // rises, and without a score display the effect still plays.
  playMessage("effect/item_bonus", position, 556, "status::StatusUnit::printBonus");
  StatusUnit* unit = getInstance();
  // A display never entered (or gone) has no score to raise.
  if (unit && unit->record().score_display_)
    unit->record().score_display_->score_ = addScoreCapped(unit->record().score_display_->score_, 10000);
}

// ------------------------------------------------------------- combo gauge

void SyncComboGauge::sync() {
  // The time left is copied unscaled, so the item's range has to use the same unit as the timer.
  // With either pointer null the item keeps the value it last had.
  if (item_ && source_) item_->record().now = source_->chain().timer_;
}

namespace {

// Holds the combo gauges between constructor and destructor, so that forgetListener can reach them
// all without going through the status unit. The set is made on first use.
std::set<ComboGauge*>& liveComboGauges() {
  static std::set<ComboGauge*> gauges;
  return gauges;
}

// Shrinks the banner's text, measured in font units, to the scale of its camera: a text 200 wide
// covers 2.
constexpr float kBannerScale = 0.01f;

ComboGauge* comboArg(lua_State* L, const char* method) {
  auto* gauge = rk::script::toLuaObject<ComboGauge>(L, 1, kComboGaugeClass);
  if (!gauge) rk::script::reportNullObject(method);
  return gauge;
}

int comboDone(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int lua_setComboSec(lua_State* L) {
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_setComboSec"))
    g->chain().setComboSec(rk::script::toFloatArg(L, 2));
  return comboDone(L);
}

int lua_setComboZero(lua_State* L) {
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_setComboZero")) {
    // The timer is emptied before endCombo runs, so the combo ends with no time left on it.
    g->chain().timer_ = 0.0f;
    g->endCombo();
  }
  return comboDone(L);
}

int lua_setComboMax(lua_State* L) {
  // Despite the script name this is no plain write to the timer: it counts as a combo step in the
  // chain. setComboHalf likewise goes through keepCombo.
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_setComboMax")) g->addCombo();
  return comboDone(L);
}

int lua_setComboHalf(lua_State* L) {
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_setComboHalf")) g->keepCombo();
  return comboDone(L);
}

int lua_isComboEnd(lua_State* L) {
  ComboGauge* g = comboArg(L, "status::ComboGauge::lua_isComboEnd");
  // A missing gauge counts as ended, so a script waiting for the end does not wait forever.
  const bool ended = g ? g->chain().isComboEnd() : true;
  lua_settop(L, 0);
  lua_pushboolean(L, ended);
  return 1;
}

int lua_getNowSec(lua_State* L) {
  ComboGauge* g = comboArg(L, "status::ComboGauge::lua_getNowSec");
  const float timer = g ? g->chain().timer_ : 0.0f;
  lua_settop(L, 0);
  lua_pushnumber(L, timer);
  return 1;
}

int lua_getComboCountMax(lua_State* L) {
  ComboGauge* g = comboArg(L, "status::ComboGauge::lua_getComboCountMax");
  const std::uint32_t count = g ? g->chain().count_max_ : 0;
  lua_settop(L, 0);
  lua_pushinteger(L, count);
  return 1;
}

int lua_clearComboCountMax(lua_State* L) {
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_clearComboCountMax")) g->chain().count_max_ = 0;
  return comboDone(L);
}

// A listener argument that holds no score display is refused: the list never
// holds an entry that cannot be told.
ScoreDisplay* listenerArg(lua_State* L, const char* method) {
  auto* display = rk::script::toLuaObject<ScoreDisplay>(L, 2, kScoreDisplayClass);
  if (!display) rk::script::reportNullObject(method);
  return display;
}

int lua_entryNotifyComboEndToScoreDisplay(lua_State* L) {
  constexpr const char* kName = "status::ComboGauge::lua_entryNotifyComboEndToScoreDisplay";
  ComboGauge* g = comboArg(L, kName);
  // The chain keeps the bare pointer, which is why forgetListener exists for displays that go
  // without having been removed by a script.
  if (ScoreDisplay* display = g ? listenerArg(L, kName) : nullptr) g->chain().addListener(display);
  return comboDone(L);
}

int lua_removeNotifyComboEndToScoreDisplay(lua_State* L) {
  constexpr const char* kName = "status::ComboGauge::lua_removeNotifyComboEndToScoreDisplay";
  ComboGauge* g = comboArg(L, kName);
  if (ScoreDisplay* display = g ? listenerArg(L, kName) : nullptr) g->chain().removeListener(display);
  return comboDone(L);
}

int lua_setComboColor(lua_State* L) {
  if (ComboGauge* g = comboArg(L, "status::ComboGauge::lua_setColor")) {
    // Narrows to 32 bits without limiting to 0..255, so -1 becomes 4294967295 and any masking is
    // left to setColor. Each call reads a fixed index, so the order in which the four arguments
    // are evaluated does not matter.
    auto byte = [&](int index) { return static_cast<std::uint32_t>(rk::script::toInt64Arg(L, index)); };
    g->chain().gauge_.setColor(byte(2), byte(3), byte(4), byte(5));
  }
  return comboDone(L);
}

const rk::script::NamedBinding kComboMethods[] = {
    {"setComboSec", rk::script::guarded<lua_setComboSec>},
    {"setComboZero", rk::script::guarded<lua_setComboZero>},
    {"setComboMax", rk::script::guarded<lua_setComboMax>},
    {"setComboHalf", rk::script::guarded<lua_setComboHalf>},
    {"isComboEnd", rk::script::guarded<lua_isComboEnd>},
    {"getNowSec", rk::script::guarded<lua_getNowSec>},
    {"getComboCountMax", rk::script::guarded<lua_getComboCountMax>},
    {"clearComboCountMax", rk::script::guarded<lua_clearComboCountMax>},
    {"entryNotifyComboEndToScoreDisplay", rk::script::guarded<lua_entryNotifyComboEndToScoreDisplay>},
    {"removeNotifyComboEndToScoreDisplay", rk::script::guarded<lua_removeNotifyComboEndToScoreDisplay>},
    {"setColor", rk::script::guarded<lua_setComboColor>},
    {"run", rk::script::guarded<rk::task::lua_task::lua_command_run>},
    {"stop", rk::script::guarded<rk::task::lua_task::lua_command_stop>},
    {nullptr, nullptr},
};

}  // namespace

ComboGauge::ComboGauge(rk::gfx::GfxModel* gaugeModel, int priority) : Task(priority, "ComboGauge") {
  // The task manager is not to step the gauge until a script calls "run".
  setActive(false);
  liveComboGauges().insert(this);
  // Looked up at each call instead of stored, because the X field gauge may be entered, replaced
  // or deleted at any time after this gauge is made. The result is null when there is no unit or
  // no entered gauge.
  chain_.xField = []() -> XFieldValue* {
    StatusUnit* unit = StatusUnit::getInstance();
    XFieldGauge* gauge = unit ? unit->record().x_field_gauge_ : nullptr;
    return gauge ? &gauge->field() : nullptr;
  };
  // The banner needs the model manager and, for its window's fonts, the device context.
  rk::gfx::ModelManager* models = rk::gfx::ModelManager::getInstance();
  // If either is missing the banner's pointers stay null, and showBanner and the destructor skip
  // them. The chain and its time gauge work all the same.
  if (models && rk::DeviceContext::getInstance()) {
    model_ = models->createGfxModel();
    model_->setRenderCameraBit(1u << 6);  // the status-display camera
    transformation_ = model_->createTransformation();
    transformation_->transform().setScale(rk::math::Vector4{kBannerScale, kBannerScale, 1.0f, 0.0f});
    window_ = new rk::gfx::gfx_model_command::GfxWindow(model_);
    auto& w = window_->impl();
    w.item_font_size_ = rk::font::calcFontHeight(64, 1, 1);
    w.item_pen_size_ = 1;
    w.item_quality_ = 1;
    // Comes after the three font fields it applies and before calcSize, which measures the text.
    window_->applyFontSettings();
    window_->setColor(0x00000000u);  // the window itself is invisible: only the text shows
    string_item_ = window_->addString();
    string_item_->record().text = chain_.banner_.text;
    string_item_->calcSize();
    w.font_color_ = chain_.banner_.text_colour;
    w.size_.x = string_item_->record().size.x;
    w.size_.y = string_item_->record().size.y;
  }
  // Places and hides or shows the banner once by hand, since the inactive task gets no update yet.
  showBanner();
  gauge_ = new ChainTimeGauge(gaugeModel, chain_.gauge_);
}

// Leaves the live set and the status unit first, so neither can lead to a half-destroyed gauge.
// The parts then go in reverse order of making: the string before its window, and the model last,
// as the others were built on it. The time gauge goes while chain_, a member, still exists.
ComboGauge::~ComboGauge() {
  liveComboGauges().erase(this);
  StatusUnit::forgetPiece(this);
  delete gauge_;
  if (window_ && string_item_) window_->removeString(string_item_);
  delete window_;
  delete transformation_;
  if (model_) {
    // The manager may already be gone, hence the lookup that can give null. When it is there it
    // has to drop the model before the delete, or it would keep a dangling pointer.
    if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance()) models->removeModel(model_);
    delete model_;
  }
}

void ComboGauge::forgetListener(INotifyComboEnd* listener) {
  for (ComboGauge* gauge : liveComboGauges()) gauge->chain_.listeners_.remove(listener);
}

void ComboGauge::update(float dt) {
  // Stepping first lets the banner show this frame's state; the other way round it would lag one
  // frame behind.
  chain_.step(dt);
  showBanner();
}

void ComboGauge::showBanner() {
  const ComboChain::Banner& banner = chain_.banner_;
  if (string_item_ && string_item_->record().text != banner.text) string_item_->record().text = banner.text;
  if (window_) window_->impl().font_color_ = banner.text_colour;
  if (transformation_) transformation_->transform().setPos(rk::math::Vector4{banner.x, banner.y, 0.0f, 0.0f});
  // Parked at its hidden place the banner would still show its first letters
  // at the screen's right edge; and it goes with the status display it is
  // entered into when the scripts hide that display (its screen is gone).
  bool shown = banner.shown;
  // Only the gauge entered in the unit follows visible_. With banner.shown true and visible_ still
  // at its initial false, an entered gauge stays hidden while one not entered is shown. The lookup
  // without a report avoids a log entry each frame when there is no unit.
  if (StatusUnit* unit = StatusUnit::findInstance(); unit && unit->record().combo_gauge_ == this)
    shown = shown && unit->record().visible_;
  if (model_) model_->setVisible(shown);
}

void ComboGauge::registerMethods(lua_State* L) { rk::script::setMethods(L, kComboMethods); }

void ComboGauge::setMetatable(lua_State* L) {
  // Deletes the gauge outright, which fits isOwnedElsewhere returning true: the script object is
  // the owner, not the task manager.
  rk::script::setObjectMetatable(
      L, rk::script::guardedCollector<rk::script::lua_gcDeleteObject<ComboGauge, kComboGaugeClass>>);
}

}  // namespace status
