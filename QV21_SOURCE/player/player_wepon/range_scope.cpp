/*
 * Carries a scope from the script call that creates it, through its opening and closing, to its
 * collection, and gives the range attack a target on request. The state in the record ties the
 * parts together: the script's open and close set it, update moves it on and advances the
 * animation, and draw stays silent unless it is active. The search reads the same direction and
 * half-angle that shape the drawing, but not the state, so a caller must check for itself that the
 * scope is active. Placement comes from the model's matrix, which must be current before a search
 * or a draw.
 */
#include "player/player_wepon/range_scope.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "collision/convert_pos_between_cameras.h"
#include "enemy/enemy.h"
#include "enemy/enemy_rigid_body.h"
#include "gfx/rk_camera.h"
#include "gfx/rk_draw_vertex.h"
#include "gfx/rk_model.h"
#include "kernel/rk_device_context.h"
#include "math/rk_plane.h"
#include "platform/driver/directx_driver/rk_pipeline_kind.h"
#include "player/player_wepon/draw_over_scene.h"
#include "rigidbody/rk_rigidbody.h"
#include "script/rk_lua_arg.h"
#include "script/rk_script_model.h"
#include "script/rk_script_rigidbody.h"
#include "script/rk_lua_guard.h"

namespace range_scope {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Half the period of the pulse: it climbs for 1.5 units of dt and falls for as long. Draw divides
// by it to get a fraction from 0 to 1.
constexpr float kPulseTop = 1.5f;
constexpr float kHalfBand = 0.025f;  // the lines are bands 0.05 wide
constexpr int kEffectCameraBit = 8;  // camera 3
// Alpha 200, red 255, green 0, blue 255.
constexpr std::uint32_t kScopeColour = 0xC8FF00FFu;

using rk::math::Vector4;

Vector4 add(const Vector4& a, const Vector4& b) { return a.plus(b); }
Vector4 sub(const Vector4& a, const Vector4& b) { return a.minus(b); }

rk::gfx::LineVertex vertex(const Vector4& p) { return {p.x, p.y, p.z, kScopeColour}; }

}  // namespace

// The collector compares blocks with the address of this object, so one instance must serve all
// scopes.
const rk::script::LuaClass kRangeScopeClass{"range_scope::RangeScope",
                                            rk::script::castGModel<RangeScope>};

// Entering the model manager is left to lua_createRangeScope; the destructor does the leaving,
// whoever deletes the scope.
RangeScope::RangeScope(int priority)
    : Task(priority, "range scope"), record_(std::make_unique<Record>()) {}

RangeScope::~RangeScope() {
  std::vector<IRangeScopeUser*> users;
  // The list is emptied before the calls, so a user that answers with removeUser finds nothing to
  // erase and cannot disturb the loop.
  users.swap(users_);
  for (IRangeScopeUser* user : users) user->forgetRangeScope(this);
  links_.clear();
  if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance()) models->removeModel(this);
}

// A user is filed once however often it is added. A second entry would outlive a single removeUser
// and leave a pointer to a user that may be gone.
void RangeScope::addUser(IRangeScopeUser* user) {
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
}

void RangeScope::removeUser(IRangeScopeUser* user) {
  auto it = std::find(users_.begin(), users_.end(), user);
  if (it != users_.end()) users_.erase(it);
}

int RangeScope::initStep(float) {
  setActive(true);
  setVisible(true);
  // The state goes back to idle here, so an open() made before this step has no effect.
  record_->state = kIdle;
  setRenderCameraBit(kEffectCameraBit);
  return 0;
}

void RangeScope::update(float dt) {
  Record& r = *record_;
  // Opening lasts until the next update, which returns before the animation moves; the pulse and
  // the spin start one update later.
  if (r.state == kOpening) {
    r.state = kActive;
    return;
  }
  if (r.state != kActive) return;
  if (!r.pulse_falling) {
    r.pulse += dt;
    // Clamping at the turn keeps the pulse in 0..1.5 for any frame length: 1.49 with a dt of 0.02
    // gives 1.51, is set to 1.5 and falls from the next update on.
    if (r.pulse > kPulseTop) r.pulse = kPulseTop, r.pulse_falling = true;
  } else {
    r.pulse -= dt;
    if (r.pulse < 0.0f) r.pulse = 0.0f, r.pulse_falling = false;
  }
  r.spin += kTwoPi * dt;
  if (r.spin > kTwoPi) r.spin -= kTwoPi;
}

// The pulse and the spin are not reset, so a reopened scope resumes where it stopped. Opening an
// active scope makes isActive false until the next update.
void RangeScope::open() {
  record_->state = kOpening;
  setVisible(true);
}

void RangeScope::close() {
  record_->state = kClosed;
  setVisible(false);
}

Vector4 RangeScope::worldPosition() const {
  // Matrices here act on row vectors, so the fourth row holds the translation.
  const rk::math::Matrix& m = getMatrix();
  return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

Vector4 RangeScope::worldDirection() const {
  // Normalising removes any scale in the matrix; coneTest needs unit length, since it takes the
  // dot product as a cosine.
  return rk::math::vec3Normalize(rk::math::vec3TransformNormal(record_->direction, getMatrix()));
}

bool isTargetable(Enemy& enemy) {
  return !enemy.isDead() && enemy.state().is_range_attack_ && enemy.isUse() &&
         enemy.allComponentsInState(3);
}

// Tests where the enemy appears on the ground, not where it stands: its centre is projected to the
// screen, and the ray back through that pixel is cut with the ground plane. An enemy in the air
// thus counts at the ground point it covers. No distance limit applies beyond the viewport, and
// forward is written on success alone.
bool RangeScope::coneTest(Enemy& enemy, rk::gfx::Camera& camera, const Vector4& ground, const Vector4& dir,
                          const Vector4& pos, float& forward) const {
  if (enemy.isDead() || !enemy.state().is_range_attack_) return false;
  EnemyRigidBody* root = enemy.rootBody();
  if (!root) return false;
  rk::rigidbody::RigidBody& body = root->rigidBody();
  rk::collision::CollisionBody* shape = body.getCollisionBody();
  if (!body.isValid() || !shape || !camera.isBodyInViewport(*shape)) return false;

  Vector4 centre{}, screen{}, nearPoint{}, farPoint{}, g{};
  shape->getCenter(centre);
  if (!camera.projectToScreen(centre, screen)) return false;
  if (!camera.unprojectScreenPoint(screen.x, screen.y, nearPoint, farPoint)) return false;
  if (!rk::math::planeIntersectLine(ground, nearPoint, farPoint, g)) return false;

  // Height is dropped, so the offset is measured in the horizontal plane.
  const Vector4 v{g.x - pos.x, 0.0f, g.z - pos.z, 0.0f};
  const float f = rk::math::vec3Dot(v, dir);
  // Rejects points behind or level with the scope, including an offset of zero, which has no
  // direction to normalise. A half-angle above pi / 2 therefore widens nothing.
  if (!(f > 0.0f)) return false;
  // Rounding can push the cosine of two unit vectors just past 1, where acos yields NaN; the clamp
  // prevents that. With direction (0, 0, 1) and the default half-angle 0.3927, offset (0.5, 0, 2)
  // makes an angle of 0.245 and passes with forward 2, while (1, 0, 2) makes 0.464 and fails.
  const float cosine = std::fmax(-1.0f, std::fmin(1.0f, rk::math::vec3Dot(rk::math::vec3Normalize(v), dir)));
  if (!(std::acos(cosine) < record_->radian)) return false;
  forward = f;
  return true;
}

Enemy* RangeScope::searchTarget(Enemy* requested) {
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  rk::gfx::Camera* camera = cameras ? cameras->getCamera(common::kActorCamera) : nullptr;
  if (!camera) return nullptr;
  const Vector4 ground = rk::math::planeFromPointNormal({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
  const Vector4 pos = worldPosition();
  const Vector4 dir = worldDirection();
  float forward = 0.0f;
  if (requested) {
    // A requested enemy that fails gives no target; the search does not fall back to another one.
    if (!isTargetable(*requested)) return nullptr;
    return coneTest(*requested, *camera, ground, dir, pos, forward) ? requested : nullptr;
  }
  rk::actor::ActorManager* actors = rk::actor::ActorManager::getInstance();
  if (!actors) return nullptr;
  // Sorted by forward distance, so the first entry is the nearest; equal keys keep their order of
  // insertion.
  std::multimap<float, Enemy*> found;
  for (rk::actor::Actor* actor : actors->actors()) {
    if (actor->kind() != Enemy::kKind) continue;
    auto* enemy = dynamic_cast<Enemy*>(actor);
    // Death and the range-attack flag are left to coneTest, so together the two cover the same
    // conditions as isTargetable.
    if (!enemy || !enemy->isUse() || !enemy->allComponentsInState(3)) continue;
    if (coneTest(*enemy, *camera, ground, dir, pos, forward)) found.emplace(forward, enemy);
  }
  return found.empty() ? nullptr : found.begin()->second;
}

void RangeScope::draw(int, bool shadowPass) {
  if (shadowPass || !isVisible() || record_->state != kActive) return;
  rk::DeviceContext* context = rk::DeviceContext::getInstance();
  if (!context) return;
  player_draw::OverScene over(*context, 0xFF000000u);
  if (!over.ready()) return;
  context->setTexture(nullptr);
  const rk::math::Matrix& m = getMatrix();
  context->setWorldMatrix(m);

  const Record& r = *record_;
  const Vector4 o{0.0f, 0.0f, 0.0f, 0.0f};
  const float length = r.length;
  const Vector4 d = rk::math::vec3TransformNormal(r.direction, m);
  const Vector4 a = d.scaled(length);
  const Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
  const Vector4 e1 = rk::math::vec3TransformNormal(a, rk::math::matrixRotationAxis(up, -r.radian));
  const Vector4 e2 = rk::math::vec3TransformNormal(a, rk::math::matrixRotationAxis(up, r.radian));
  // The fourth row of the inverse view matrix is the eye's position, needed to turn the bands.
  const rk::math::Matrix inverseView = rk::math::matrixInverse(context->viewMatrix());
  const Vector4 eye{inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2], 0.0f};

  // The two edges, bands turned toward the eye.
  const Vector4 pts[3] = {add(o, e1.scaled(length)), o, add(o, e2.scaled(length))};
  for (int end : {0, 2}) {
    // The cross product of the edge and the line to the eye is at right angles to both, so
    // widening along it shows the band's full width to the viewer.
    const Vector4 n = rk::math::vec3Normalize(rk::math::vec3Cross(sub(pts[end], pts[1]), sub(pts[end], eye)));
    const rk::gfx::LineVertex strip[4] = {vertex(add(pts[end], n.scaled(kHalfBand))),
                                          vertex(sub(pts[end], n.scaled(kHalfBand))),
                                          vertex(add(pts[1], n.scaled(kHalfBand))),
                                          vertex(sub(pts[1], n.scaled(kHalfBand)))};
    context->drawColorStrip(strip, 4, rk::PIPELINE_DEFAULT2D_TRIANGLE);
  }

  // Two diamonds sliding toward each other, spinning about the direction.
  const float t = r.pulse / kPulseTop;
  const struct {
    float r, phi;
  } diamonds[2] = {{t, r.spin}, {1.0f - t, -r.spin}};
  for (const auto& diamond : diamonds) {
    const float s = diamond.r * length;
    // Projecting the right corner onto the direction puts the diamond's centre on the cone's axis,
    // between the two edges.
    const float k = rk::math::vec3Dot(e2.scaled(s), d);
    const Vector4 c = add(o, d.scaled(k));
    const Vector4 left = add(o, e1.scaled(s)), right = add(o, e2.scaled(s)), lift{0.0f, s, 0.0f, 0.0f};
    const Vector4 outline[5] = {left, add(c, lift), right, sub(c, lift), left};
    const rk::math::Matrix turn = rk::math::matrixRotationAxis(d, diamond.phi);
    Vector4 p[5];
    for (int i = 0; i < 5; ++i) p[i] = add(o, rk::math::vec3TransformNormal(sub(outline[i], o).scaled(1.25f), turn));
    rk::gfx::LineVertex strip[10];
    for (int i = 0; i < 5; ++i) {
      const Vector4& next = p[(i + 1) % 5];
      const Vector4 n = rk::math::vec3Normalize(rk::math::vec3Cross(sub(next, p[i]), sub(p[i], eye)));
      strip[2 * i] = vertex(sub(p[i], n.scaled(kHalfBand)));
      strip[2 * i + 1] = vertex(add(p[i], n.scaled(kHalfBand)));
    }
    context->drawColorStrip(strip, 10, rk::PIPELINE_DEFAULT2D_TRIANGLE);
  }
}

RangeScope* toRangeScope(lua_State* L, int index) {
  return rk::script::toLuaObject<RangeScope>(L, index, kRangeScopeClass);
}

namespace {

RangeScope* self(lua_State* L, const char* method) {
  RangeScope* scope = toRangeScope(L, 1);
  if (!scope) rk::script::reportNullObject(method);
  return scope;
}

// One function is made per record field. The value is stored as given, with no range check; a
// half-angle of zero or less lets no enemy pass the cone test.
template <float RangeScope::Record::*Field>
int lua_setField(lua_State* L) {
  const float value = rk::script::toFloatArg(L, 2);
  if (RangeScope* scope = self(L, "range_scope::RangeScope::lua_setField")) scope->record().*Field = value;
  lua_settop(L, 0);
  return 0;
}

int lua_isActive(lua_State* L) {
  RangeScope* scope = self(L, "range_scope::RangeScope::lua_isActive");
  // A null scope is reported and reads as not active, so the script still gets a boolean.
  const bool active = scope && scope->isActive();
  lua_settop(L, 0);
  lua_pushboolean(L, active);
  return 1;
}

template <void (RangeScope::*Action)()>
int lua_action(lua_State* L) {
  if (RangeScope* scope = self(L, "range_scope::RangeScope::lua_action")) (scope->*Action)();
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kScopeMethods[] = {
    {"setLength", rk::script::guarded<lua_setField<&RangeScope::Record::length>>},
    {"setRadian", rk::script::guarded<lua_setField<&RangeScope::Record::radian>>},
    {"isActive", rk::script::guarded<lua_isActive>},
    {"open", rk::script::guarded<lua_action<&RangeScope::open>>},
    {"close", rk::script::guarded<lua_action<&RangeScope::close>>},
    {nullptr, nullptr},
};

// Out of the model manager, then deleted (the task leaves its manager).
int lua_collect(lua_State* L) {
  rk::script::LuaObjectBlock* block = rk::script::luaObjectBlock(L, 1);
  if (block && block->cls == &kRangeScopeClass) {
    RangeScope* scope = toRangeScope(L, 1);
    // The block is released and its pointer cleared before the delete, so it no longer names the
    // scope while the destructor runs.
    rk::script::LuaObjectLinks::release(block);
    block->object = nullptr;
    // Null when the scope is already gone, for instance deleted by the task manager at shut-down;
    // nothing is left to delete then.
    if (scope) {
      if (rk::gfx::ModelManager* models = rk::gfx::ModelManager::findInstance()) models->removeModel(scope);
      delete scope;
    }
  }
  lua_settop(L, 0);
  return 0;
}

}  // namespace

void RangeScope::registerMethods(lua_State* L) {
  rk::script::gph::setModelRenderMethods<RangeScope, kRangeScopeClass>(L);
  rk::script::setMethods(L, kScopeMethods);
}

void RangeScope::setMetatable(lua_State* L) {
  rk::script::setObjectMetatable(L, rk::script::guardedCollector<lua_collect>);
}

}  // namespace range_scope

int lua_createRangeScope(lua_State* L) {
  // Read before the stack is cleared, which would discard the argument.
  const int priority = rk::script::toIntArg(L, 1);
  lua_settop(L, 0);
  rk::gfx::ModelManager* models = rk::gfx::ModelManager::getInstance();
  auto* scope = new range_scope::RangeScope(priority);
  if (models) {
    scope->setManager(models);
    models->addModel(scope);
  }
  rk::script::LuaObjectBlock* block = nullptr;
  rk::script::pushLuaObject(L, *scope, scope, range_scope::kRangeScopeClass, &block);
  // The link lets the destructor reach the script's block when something other than the collector
  // deletes the scope.
  scope->links().link(block);
  return 1;
}
