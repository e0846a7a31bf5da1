/*
 * Decides which player shots, player bodies, enemy bodies, enemy bullets and items may interact,
 * tests their shapes and passes each contact to a hit rule. In the list-pair groups checkPair runs
 * before contact, so cheap state checks spare the geometry. The player groups have their own exec,
 * which fetches the one player body, checks its state, copies the list and walks the copy. Copy
 * and DeathWatch belong together: a rule may destroy bodies or change the list midway, so a
 * pointer is checked with gone() before it is used again. What a contact does is left to the
 * rules.
 */
#include "collision/collision_group.h"

#include "col/rk_intersection.h"
#include "collision/hit_rules.h"
#include "kernel/rk_global_data.h"
#include "player/player.h"

namespace col_group {

using rk::math::Vector4;

namespace {

// These three only view a rigid body as the plain shape it derives from. Nothing is copied, so the
// reference is good just as long as the body is.
const rk::collision::Sphere& sphereOf(const rk::rigidbody::RigidBodySphere& b) { return b; }
const rk::collision::Capsule& capsuleOf(const rk::rigidbody::RigidBodyCapsule& b) { return b; }
const rk::collision::OBB& boxOf(const rk::rigidbody::RigidBodyOBB& b) { return b; }
// Turns the out-parameter of getCenter into a return value, so that a centre can be written
// straight into a shape test's arguments.
Vector4 centreOf(const rk::collision::CollisionBody& b) {
  Vector4 c{};
  b.getCenter(c);
  return c;
}

// The closest-point tests of the shot rule's bounce, one per enemy shape.
class ClosestSphereSphere : public IClosest {
 public:
  // Keeps a reference to the enemy body, not a copy. The contact methods build these testers as
  // temporaries in the call to shotRule, so the rule must not keep one after it returns.
  explicit ClosestSphereSphere(EnemyRigidBodySphere& e) : e_(e) {}
  bool test(Vector4& n, Vector4& pS, Vector4& pE, const rk::collision::Sphere& s) const override {
    // The enemy's centre and radius are read at the time of the call, so the test follows the body
    // if it has moved since the tester was built. The sphere comes from the caller and need not be
    // the shot's own shape.
    return rk::collision::hitSphereSphere(n, pS, pE, centreOf(s), s.getRadius(), centreOf(sphereOf(e_)),
                                          sphereOf(e_).getRadius());
  }

 private:
  EnemyRigidBodySphere& e_;
};
class ClosestSphereCapsule : public IClosest {
 public:
  explicit ClosestSphereCapsule(EnemyRigidBodyCapsule& e) : e_(e) {}
  bool test(Vector4& n, Vector4& pS, Vector4& pE, const rk::collision::Sphere& s) const override {
    return rk::collision::checkSphereCapsule(n, pS, pE, s, capsuleOf(e_));
  }

 private:
  EnemyRigidBodyCapsule& e_;
};
class ClosestSphereOBB : public IClosest {
 public:
  explicit ClosestSphereOBB(EnemyRigidBodyOBB& e) : e_(e) {}
  bool test(Vector4& n, Vector4& pS, Vector4& pE, const rk::collision::Sphere& s) const override {
    return rk::collision::checkSphereBox(n, pS, pE, centreOf(s), s.getRadius(), boxOf(e_));
  }

 private:
  EnemyRigidBodyOBB& e_;
};

// Taking the bullet as BulletBase makes the lookup of isDead start in that class, whatever other
// bases a shot type has.
bool bulletDead(common::BulletBase& bullet) { return bullet.isDead(); }

// Side B of the shot, vulcan and magnum groups: the body in use and valid,
// and an owner enemy (when there is one) not in its no-damage state.
bool enemyBodyOpen(rk::rigidbody::RigidBody& body, EnemyRigidBody& e) {
  // Both parameters are the same object, seen once as a rigid body and once as an enemy body;
  // callers pass b twice.
  if (!body.isUse() || !body.isValid()) return false;
  // Only the no-damage state is asked of the owner. Death is not, unlike in magnumPair and
  // playerEnemyPair, so the body of a dead enemy passes here while it is in use and valid.
  Enemy* enemy = e.getOwner();
  return !enemy || !enemy->isNoDamage();
}

template <class Shot>
bool shotOpen(Shot& a) {
  return a.isUse() && a.isValid() && !bulletDead(a);
}

// The two sides treat a missing owner differently: a player body without a player never interacts,
// while an enemy body without an enemy goes by its own flags alone. An owner that exists must be
// in use, alive and open to damage on either side.
template <class Body>
bool playerEnemyPair(PlayerRigidBody& a, Body& b) {
  if (!a.isValid() || !a.isUse()) return false;
  Player* player = a.getOwner();
  if (!player || !player->isUse() || player->isNoDamage() || player->isDead()) return false;
  if (!b.isValid()) return false;
  if (Enemy* enemy = b.getOwner(); enemy && (!enemy->isUse() || enemy->isDead() || enemy->isNoDamage())) return false;
  return b.isUse();
}

// Looks at the enemy shot alone, because the vulcan groups have already tested side A in
// checkAOnce.
template <class Bullet>
bool vulcanShotPair(Bullet& b) {
  return !bulletDead(b) && b.isValid() && b.isUse();
}

}  // namespace

// Without the global table the answer is 0, which turns off enemy body contacts and the bullet
// groups that use canTakeHits.
float readPlayerModeCtrl() {
  rk::GlobalVariable* globals = rk::GlobalVariable::getInstance();
  return globals ? globals->getNumber(kPlayerModeCtrl) : 0.0f;
}

// ------------------------------------------------------------- beam shot

bool BeamShotAndEnemySphere::checkPair(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodySphere& b) {
  // The shot is asked again for every enemy. A shot that died on one enemy but has not been
  // destroyed yet is therefore turned away from the next, which the DeathWatch alone would not do.
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void BeamShotAndEnemySphere::contact(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodySphere& b) {
  Vector4 n{}, pS{}, pC{};
  if (!rk::collision::checkSphereCapsule(n, pS, pC, b, a)) return;
  // The enemy sphere went into the test first and the shot's capsule second, the reverse of the
  // capsule and box versions below. Negating the normal gives the rule the same shot-first sense
  // as in those. Swapping the arguments or dropping the sign alone would turn the normal round.
  rules::shotRule(a, b, n.scaled(-1.0f), pS, ClosestSphereSphere(b));
}

bool BeamShotAndEnemyCapsule::checkPair(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodyCapsule& b) {
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void BeamShotAndEnemyCapsule::contact(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodyCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (!rk::collision::checkCapsuleCapsule(n, pA, pB, a, b)) return;
  rules::shotRule(a, b, n, pA, ClosestSphereCapsule(b));
}

bool BeamShotAndEnemyOBB::checkPair(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodyOBB& b) {
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void BeamShotAndEnemyOBB::contact(PlayerBulletBeamShotRigidBody& a, EnemyRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (!rk::collision::hitCapsuleConvex(n, pA, pB, a, boxOf(b))) return;
  // The box groups of the beam shot and the vulcan hand their rule the second point of the test,
  // while their sphere and capsule groups hand over the first.
  rules::shotRule(a, b, n, pB, ClosestSphereOBB(b));
}

// ---------------------------------------------------------------- vulcan

bool PlayerRefVulcanAndEnemySphere::checkPair(PlayerBulletVulcanRigidBody& a, EnemyRigidBodySphere& b) {
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void PlayerRefVulcanAndEnemySphere::contact(PlayerBulletVulcanRigidBody& a, EnemyRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (!rk::collision::hitSphereSphere(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), centreOf(sphereOf(b)),
                                      b.getRadius()))
    return;
  rules::vulcanRule(a, b, n, pA);
}

bool PlayerRefVulcanAndEnemyCapsule::checkPair(PlayerBulletVulcanRigidBody& a, EnemyRigidBodyCapsule& b) {
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void PlayerRefVulcanAndEnemyCapsule::contact(PlayerBulletVulcanRigidBody& a, EnemyRigidBodyCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (!rk::collision::checkSphereCapsule(n, pA, pB, a, b)) return;
  rules::vulcanRule(a, b, n, pA);
}

bool PlayerRefVulcanAndEnemyOBB::checkPair(PlayerBulletVulcanRigidBody& a, EnemyRigidBodyOBB& b) {
  return shotOpen(a) && enemyBodyOpen(b, b);
}
void PlayerRefVulcanAndEnemyOBB::contact(PlayerBulletVulcanRigidBody& a, EnemyRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (!rk::collision::checkSphereBox(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), boxOf(b))) return;
  rules::vulcanRule(a, b, n, pB);
}

// ---------------------------------------------------------------- magnum

namespace {
// Of the magnum only the valid flag is asked, neither use nor death as in shotOpen. On the enemy
// side a dead owner rules the pair out, and a body without an owner passes on its own flags.
template <class Body>
bool magnumPair(PlayerBulletBeamMagnumRigidBody& a, Body& b) {
  if (!a.isValid()) return false;
  if (Enemy* enemy = b.getOwner(); enemy && (enemy->isNoDamage() || enemy->isDead())) return false;
  return b.isUse() && b.isValid();
}
}  // namespace

bool PlayerMagnumAndEnemySphere::checkPair(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodySphere& b) {
  return magnumPair(a, b);
}
void PlayerMagnumAndEnemySphere::contact(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, b, a)) rules::magnumRule(a, b);
}
bool PlayerMagnumAndEnemyCapsule::checkPair(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodyCapsule& b) {
  return magnumPair(a, b);
}
void PlayerMagnumAndEnemyCapsule::contact(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodyCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  // The enemy comes first here and second in the box test. That makes no difference, since
  // magnumRule receives neither the normal nor the points; the test serves as a plain yes or no.
  if (rk::collision::checkCapsuleCapsule(n, pA, pB, b, a)) rules::magnumRule(a, b);
}
bool PlayerMagnumAndEnemyOBB::checkPair(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodyOBB& b) {
  return magnumPair(a, b);
}
void PlayerMagnumAndEnemyOBB::contact(PlayerBulletBeamMagnumRigidBody& a, EnemyRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::hitCapsuleConvex(n, pA, pB, a, boxOf(b))) rules::magnumRule(a, b);
}

// ------------------------------------------------- player and enemy bodies

bool PlayerColEnemySphere::beginPass() { return (mode_ = readPlayerModeCtrl()) != 0.0f; }
bool PlayerColEnemySphere::checkPair(PlayerRigidBody& a, EnemyRigidBodySphere& b) { return playerEnemyPair(a, b); }
void PlayerColEnemySphere::contact(PlayerRigidBody& a, EnemyRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::hitSphereSphere(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), centreOf(sphereOf(b)),
                                     b.getRadius()))
    rules::bodyContactRule(a, b, pA);
}
// Stores the mode and tests it in one step. At 0 the whole pass is skipped before either list is
// copied; any other value, 0.5 or a negative one included, lets it run.
bool PlayerColEnemyCapsule::beginPass() { return (mode_ = readPlayerModeCtrl()) != 0.0f; }
bool PlayerColEnemyCapsule::checkPair(PlayerRigidBody& a, EnemyRigidBodyCapsule& b) { return playerEnemyPair(a, b); }
void PlayerColEnemyCapsule::contact(PlayerRigidBody& a, EnemyRigidBodyCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, a, b)) rules::bodyContactRule(a, b, pA);
}
bool PlayerColEnemyOBB::beginPass() { return (mode_ = readPlayerModeCtrl()) != 0.0f; }
bool PlayerColEnemyOBB::checkPair(PlayerRigidBody& a, EnemyRigidBodyOBB& b) { return playerEnemyPair(a, b); }
void PlayerColEnemyOBB::contact(PlayerRigidBody& a, EnemyRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereBox(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), boxOf(b)))
    rules::bodyContactRule(a, b, pA);
}

// ------------------------------------------------------ vulcan and shots

bool PlayerRefVaucanAndSphereShot::checkAOnce(PlayerBulletVulcanRigidBody& a) { return shotOpen(a); }
// Side A goes unused because checkAOnce tested it before the walk over B. It is not tested again
// between pairs, so a vulcan that changes state at one shot still meets the remaining ones unless
// it is destroyed.
bool PlayerRefVaucanAndSphereShot::checkPair(PlayerBulletVulcanRigidBody&, EnemyBulletRigidBodySphere& b) {
  return vulcanShotPair(b);
}
void PlayerRefVaucanAndSphereShot::contact(PlayerBulletVulcanRigidBody& a, EnemyBulletRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::hitSphereSphere(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), centreOf(sphereOf(b)),
                                     b.getRadius()))
    rules::vulcanBounceRule(a, b, n, pA, pB, impact_, true);
}

bool PlayerRefVaucanAndCapsuleLaser::checkAOnce(PlayerBulletVulcanRigidBody& a) { return shotOpen(a); }
bool PlayerRefVaucanAndCapsuleLaser::checkPair(PlayerBulletVulcanRigidBody&, EnemyBulletRigidBodyLaserCapsule& b) {
  return vulcanShotPair(b);
}
void PlayerRefVaucanAndCapsuleLaser::contact(PlayerBulletVulcanRigidBody& a, EnemyBulletRigidBodyLaserCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, a, b)) rules::vulcanBounceRule(a, b, n, pA, pB, impact_, false);
}

bool PlayerRefVaucanAndOBB::checkAOnce(PlayerBulletVulcanRigidBody& a) { return shotOpen(a); }
bool PlayerRefVaucanAndOBB::checkPair(PlayerBulletVulcanRigidBody&, EnemyBulletRigidBodyOBB& b) {
  return vulcanShotPair(b);
}
void PlayerRefVaucanAndOBB::contact(PlayerBulletVulcanRigidBody& a, EnemyBulletRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereBox(n, pA, pB, centreOf(sphereOf(a)), a.getRadius(), boxOf(b)))
    rules::vulcanBounceRule(a, b, n, pA, pB, impact_, false);
}

bool PlayerRefVaucanAndBendLaser::checkAOnce(PlayerBulletVulcanRigidBody& a) { return shotOpen(a); }
bool PlayerRefVaucanAndBendLaser::checkPair(PlayerBulletVulcanRigidBody&, EnemyBulletRigidBodySphereCapsuleList& b) {
  return vulcanShotPair(b);
}
void PlayerRefVaucanAndBendLaser::contact(PlayerBulletVulcanRigidBody& a, EnemyBulletRigidBodySphereCapsuleList& b) {
  // Walked by index: the chain is the laser's and stays as it is during the pass.
  const auto& chain = b.chain();
  // Each link is tested on its own, and a contact does not end the loop, so one laser can bounce
  // the same vulcan several times in a pass. The rule gets the link that was touched, not the
  // laser. Empty slots in the chain are skipped.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    rk::rigidbody::RigidBodyCapsule* link = chain[i];
    Vector4 n{}, pA{}, pB{};
    if (link && rk::collision::checkSphereCapsule(n, pA, pB, a, *link))
      rules::vulcanBounceRule(a, *link, n, pA, pB, impact_, false);
  }
}

// ------------------------------------------- shots cancelling sphere shots

bool PlayerBeamShotAndEnemyShotSphere::checkAOnce(PlayerBulletBeamShotRigidBody& a) {
  return a.isValid() && a.isUse() && !bulletDead(a);
}
bool PlayerBeamShotAndEnemyShotSphere::checkPair(PlayerBulletBeamShotRigidBody&, EnemyBulletRigidBodySphere& b) {
  // Only sphere shots of colour kind 0 can be cancelled; the others are left alone by this group
  // and by the magnum's below.
  return b.isValid() && b.isUse() && !bulletDead(b) && b.shot_color_kind_ == 0;
}
void PlayerBeamShotAndEnemyShotSphere::contact(PlayerBulletBeamShotRigidBody& a, EnemyBulletRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, b, a)) rules::beamShotCancelRule(a, b, n, pA);
}

bool PlayerBeamMagumAndSphereShot::checkAOnce(PlayerBulletBeamMagnumRigidBody& a) { return a.isValid(); }
bool PlayerBeamMagumAndSphereShot::checkPair(PlayerBulletBeamMagnumRigidBody&, EnemyBulletRigidBodySphere& b) {
  // Asks less than the beam shot's version: a valid shot of colour kind 0 is enough, whether or
  // not it is in use or already dead.
  return b.isValid() && b.shot_color_kind_ == 0;
}
void PlayerBeamMagumAndSphereShot::contact(PlayerBulletBeamMagnumRigidBody& a, EnemyBulletRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  // The rule is given the enemy shot and the contact, not the magnum, so one magnum can cancel any
  // number of shots in a pass.
  if (rk::collision::checkSphereCapsule(n, pA, pB, b, a)) rules::magnumCancelRule(b, n, pA);
}

// ----------------------------------------------------------------- items

namespace {
// Converting to RigidBody first matters, because the base part may lie at another address than the
// Item itself. Holder notes and forgetRigidBody compare this address, so a direct cast from Item
// to void could fail to match.
const void* bodyOf(Item* item) { return static_cast<const void*>(static_cast<rk::rigidbody::RigidBody*>(item)); }
}  // namespace

// Each entry is noted, so that only the ends of listed items reach the list.
void ItemList::push(Item* item) {
  rk::rigidbody::noteRigidBodyHeld(this, bodyOf(item));
  items_.push_back(item);
}

// The release is noted once for each entry taken out, mirroring push: an item listed twice was
// noted twice and is released twice here.
void ItemList::remove(Item* item) {
  items_.remove_if([&](Item* entry) {
    if (entry != item) return false;
    rk::rigidbody::noteRigidBodyReleased(this, bodyOf(item));
    return true;
  });
}

// Takes out one entry and releases one note, so a second entry of the same item stays listed and
// stays watched. An item that is not in the list changes nothing.
void ItemList::removeFirst(Item* item) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it == item) {
      items_.erase(it);
      rk::rigidbody::noteRigidBodyReleased(this, bodyOf(item));
      return;
    }
  }
}

// Called while the body is being destroyed, so entries are matched by address and the item's
// methods are not called. Every entry of the item goes, since a leftover duplicate would dangle.
void ItemList::forgetRigidBody(const void* body) {
  items_.remove_if([body](Item* item) { return bodyOf(item) == body; });
}

void ColGroupPlayerItem::exec() {
  PlayerRigidBody* p = player();
  ItemList* list = group_b_;
  if (!p || !list || !p->isValid()) return;
  Player* owner = p->getOwner();
  if (!owner || owner->isDead()) return;
  // The walk uses a copy because the list can shrink during it: a destroyed item removes itself
  // through forgetRigidBody, which would invalidate an iterator standing on it.
  items_.assign(list->items().begin(), list->items().end());
  picked_.clear();
  DeathWatch watch;
  for (Item* item : items_) {
    // Leaves the loop rather than the method, so that items picked up before the player was
    // destroyed are still taken off the list.
    if (watch.gone(p)) break;
    // The gone test has to come first, since the other two read the item.
    if (watch.gone(item) || !item->isUse() || !item->isValid()) continue;
    Vector4 n{}, pA{}, pB{};
    if (!rk::collision::checkSphereSphere(n, pA, pB, *p, *item)) continue;
    rules::pickUpRule(*p, *item);
    // Removal waits until the walk is over. If the pick-up destroyed the item, its entries have
    // already left the list, and removeFirst then merely compares the old pointer and finds
    // nothing.
    picked_.push_back(item);
  }
  // The list may have gone with a destroyed player only if the script dropped it; it is ours to edit here.
  for (Item* item : picked_) list->removeFirst(item);
}

// ---------------------------------------------------- player and bullets

template <class T>
bool PlayerBulletGroup<T>::canTakeHits(PlayerRigidBody& p) {
  // The mode is cut to a whole number here, so 0.5 becomes 0 and blocks bullets, while the enemy
  // body groups compare the float itself and would run at 0.5.
  if (static_cast<int>(readPlayerModeCtrl()) == 0) return false;
  if (!p.isUse() || !p.isValid()) return false;
  Player* player = p.getOwner();
  // The period is asked for separately although ActorBody's isNoDamage already covers it. Both are
  // virtual, so an override of one need not include the other.
  if (!player || player->isDead() || player->isNoDamage() || player->isNoDamagePeriod()) return false;
  return player->isReady();
}

template <class T>
void PlayerBulletGroup<T>::exec() {
  PlayerRigidBody* p = this->player();
  EnemyBulletRigidBodyList<T>* list = this->group_b_;
  if (!p || !list || !canTakeHits(*p)) return;
  // The player's state was checked once, above, and is not checked again between bullets. Several
  // bullets touching the player in one pass therefore each reach contact, and any limit on
  // repeated hits has to come from the rule.
  bs_.assign(list->begin(), list->end());
  DeathWatch watch;
  for (T* b : bs_) {
    // Once the player is destroyed p must not be used again, and unlike the item group there is
    // nothing left to tidy up.
    if (watch.gone(p)) return;
    if (watch.gone(b) || !b->isUse() || !b->isValid() || !checkBullet(*b)) continue;
    contact(*p, *b);
  }
}

void ColGroupPlayerEnemyBulletSphere::contact(PlayerRigidBody& p, EnemyBulletRigidBodySphere& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::hitSphereSphere(n, pA, pB, centreOf(sphereOf(p)), p.getRadius(), centreOf(sphereOf(b)),
                                     b.getRadius()))
    rules::bulletHitRule(p, b, b, pA);
}
void ColGroupPlayerEnemyBulletCapsule::contact(PlayerRigidBody& p, EnemyBulletRigidBodyCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, p, b)) rules::bulletHitRule(p, b, b, pA);
}
void ColGroupPlayerEnemyBulletOBB::contact(PlayerRigidBody& p, EnemyBulletRigidBodyOBB& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereBox(n, pA, pB, centreOf(sphereOf(p)), p.getRadius(), boxOf(b)))
    rules::bulletHitRule(p, b, b, pA);
}
// A laser whose owner is in a no-damage state cannot hurt the player; one without an owner can.
bool ColGroupPlayerEnemyBulletLaserCapsule::checkBullet(EnemyBulletRigidBodyLaserCapsule& b) {
  ActorBody* owner = b.owner();
  return !owner || !owner->isNoDamage();
}
void ColGroupPlayerEnemyBulletLaserCapsule::contact(PlayerRigidBody& p, EnemyBulletRigidBodyLaserCapsule& b) {
  Vector4 n{}, pA{}, pB{};
  if (rk::collision::checkSphereCapsule(n, pA, pB, p, b)) rules::laserHitRule(p, b);
}

// Replaces the shared exec and does not call canTakeHits, so neither the player's in-use flag nor
// isReady is asked either.
void PlayerAndSphereCapsuleList::exec() {
  PlayerRigidBody* p = player();
  EnemyBulletRigidBodyList<EnemyBulletRigidBodySphereCapsuleList>* list = group_b_;
  if (!p || !list || !p->isValid()) return;
  Player* owner = p->getOwner();
  if (!owner || owner->isDead() || owner->isNoDamage() || owner->isNoDamagePeriod()) return;
  bs_.assign(list->begin(), list->end());
  DeathWatch watch;
  for (EnemyBulletRigidBodySphereCapsuleList* laser : bs_) {
    if (watch.gone(laser) || !laser->isValid()) continue;
    ActorBody* chainOwner = laser->owner();
    // The damage of a chain is the current hit points of the laser's owner, so an owner at 3 deals
    // 3. Without an owner the contact still reaches the rule, with damage 0.
    const float damage = chainOwner ? chainOwner->status().hp_ : 0.0f;
    const auto& chain = laser->chain();
    for (std::size_t i = 0; i < chain.size(); ++i) {
      rk::rigidbody::RigidBodyCapsule* link = chain[i];
      if (!link || !link->isValid() || owner->isDead() || owner->isNoDamage()) continue;
      Vector4 n{}, pA{}, pB{};
      if (!rk::collision::checkSphereCapsule(n, pA, pB, *p, *link)) continue;
      rules::chainHitRule(*p, damage, pA);
      // Ends the whole pass, not just this laser, so at most one link hits the player per pass. It
      // also means that neither the player nor the laser is touched after a rule that may have
      // destroyed them.
      return;
    }
  }
}

// The bodies of these templates exist only in this source file, so each bullet type must be
// instantiated here or its users fail to link. The chain type is needed too, although its group
// overrides exec, because the base class's virtual table still refers to both methods.
#define COL_GROUP_EXEC_MEMBERS(T)                                    \
  template void PlayerBulletGroup<T>::exec();                        \
  template bool PlayerBulletGroup<T>::canTakeHits(PlayerRigidBody&);
COL_GROUP_EXEC_MEMBERS(EnemyBulletRigidBodySphere)
COL_GROUP_EXEC_MEMBERS(EnemyBulletRigidBodyCapsule)
COL_GROUP_EXEC_MEMBERS(EnemyBulletRigidBodyOBB)
COL_GROUP_EXEC_MEMBERS(EnemyBulletRigidBodyLaserCapsule)
COL_GROUP_EXEC_MEMBERS(EnemyBulletRigidBodySphereCapsuleList)
#undef COL_GROUP_EXEC_MEMBERS

}  // namespace col_group
