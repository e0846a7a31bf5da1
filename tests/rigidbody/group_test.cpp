// The twelve rigid-body collision groups: which pairs they test, the forces
// they apply, and what happens when a listed body goes away.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "fs/rk_file_manager.h"
#include "physics_fixture.h"
#include "policy/rk_sync_group.h"
#include "res/rk_resource.h"
#include "rigidbody/rk_rigidbody_group.h"
#include "support/temp_dir.h"

namespace {

using rk::math::Matrix;
using rk::math::Vector4;
using rk::rigidbody::RigidBody;
using rk::rigidbody::RigidBodyManager;

namespace rb = rk::rigidbody;
using rb::RigidBodyCapsule;
using rb::RigidBodyOBB;
using rb::RigidBodySphere;
using rk::collision::GeoCollision;
using rk::collision::ICollisionExec;
using rk::collision::Plane;
using rktest::nearVector;
using rktest::v3;

// A ".geo" file: header, vertices at 16, then the index triples.
std::vector<std::uint8_t> geoBytes(const std::vector<Vector4>& vertices) {
  // Three vertices make one triangle and none are shared. With 3 vertices the count is 1, the
  // indices start at 16 + 48 = 64 and the whole buffer is 70 bytes.
  const std::uint16_t count = static_cast<std::uint16_t>(vertices.size() / 3);
  const std::uint32_t vertexBase = 16, indexBase = 16 + 16 * static_cast<std::uint32_t>(vertices.size());
  // The vector starts zeroed, so header bytes 4 to 7, which nothing below writes, are zero.
  std::vector<std::uint8_t> bytes(indexBase + 6u * count);
  const std::uint16_t header[2] = {16, count};
  const std::uint32_t offsets[2] = {vertexBase, indexBase};
  std::memcpy(&bytes[0], header, 4);
  std::memcpy(&bytes[8], offsets, 8);
  std::memcpy(&bytes[vertexBase], vertices.data(), 16 * vertices.size());
  // The indices simply run 0, 1, 2 and so on, in vertex order. Both i and the stored index are 16
  // bits wide, so 3 * count has to stay within 65535 for the loop to end.
  for (std::uint16_t i = 0; i < 3 * count; ++i) std::memcpy(&bytes[indexBase + 2 * i], &i, 2);
  return bytes;
}

// Records the pairs it is asked about.
template <class Base>
class Recording : public Base {
 public:
  // Notes the pair first and then runs the real impact, so the forces are the same as for an
  // unrecorded body. A pair with several contacts is noted once per contact.
  void calcImpact(Vector4& force, RigidBody* other, const Vector4& normal, const Vector4& pointA, const Vector4& pointB,
                  float spring, float damper, float flic, float flicMax) override {
    pairs().emplace_back(this, other);
    Base::calcImpact(force, other, normal, pointA, pointB, spring, damper, flic, flicMax);
  }
  // Each Base gets its own list, shared by all bodies of that recording type. Being static it
  // outlives a test, which is why SetUp clears both lists.
  static std::vector<std::pair<RigidBody*, RigidBody*>>& pairs() {
    static std::vector<std::pair<RigidBody*, RigidBody*>> list;
    return list;
  }
};

// Adds a resource manager and a file manager to the physics world so that triangle meshes can be
// loaded from bytes built in memory. Bodies belong to the base fixture and meshes to this one; the
// groups a test builds only borrow them.
class Groups : public rktest::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    cwd_ = std::make_unique<rktest::CurrentDirGuard>(dir_.path());
    resources_ = rk::res::ResourceManager::createInstance();
    files_ = rk::fs::FileManager::createInstance(resources_, false);
    floor_ = mesh("floor", {{-5, 0, -5, 1}, {0, 0, 5, 1}, {5, 0, -5, 1}});
    Recording<RigidBodySphere>::pairs().clear();
    Recording<RigidBodyOBB>::pairs().clear();
  }
  void TearDown() override {
    // Tears down in the reverse of SetUp: meshes go before the resources they were loaded from,
    // and both before the managers. The base comes last and releases the bodies still owned, by
    // which time the groups local to the test body are already gone.
    meshes_.clear();
    held_.clear();
    rk::fs::FileManager::destroyInstance();
    rk::res::ResourceManager::destroyInstance();
    cwd_.reset();
    PhysicsFixture::TearDown();
  }

  // A ready mesh of the given triangles.
  GeoCollision* mesh(const std::string& name, const std::vector<Vector4>& vertices) {
    // No file is written. The bytes go straight into the resource under the .gea name and are
    // marked ready, while load() below asks for the .geo name.
    rk::res::ResourcePtr r = resources_->getResourceData(name + ".gea");
    r->ownedBytes() = geoBytes(vertices);
    r->setReady(true);
    held_.push_back(r);
    meshes_.push_back(std::make_unique<GeoCollision>(new rk::collision::BoundingBoxTriangleSearchStrategy));
    meshes_.back()->load(name + ".geo");
    meshes_.back()->initialize();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(meshes_.back()->isReady());
    return meshes_.back().get();
  }

  // A valid body without gravity, placed, its force cleared as a substep starts.
  template <class T>
  T* at(const Vector4& position, bool valid = true) {
    // make() keeps the body for release at the end of the test. Gravity is zeroed so that a force
    // read after exec() comes from contacts alone.
    T* body = make<T>(valid);
    body->setGravity(v3(0, 0, 0));
    place(*body, position);
    body->beginSubstep();
    return body;
  }

  // Declared before cwd_, so the folder is destroyed after the guard that was given its path.
  rktest::TempDir dir_;
  std::unique_ptr<rktest::CurrentDirGuard> cwd_;
  rk::res::ResourceManager* resources_ = nullptr;
  rk::fs::FileManager* files_ = nullptr;
  std::vector<rk::res::ResourcePtr> held_;
  std::vector<std::unique_ptr<GeoCollision>> meshes_;
  GeoCollision* floor_ = nullptr;
  Plane ground_{0, 1, 0, 0};
};

// Owns the group but not the bodies, which stay with the fixture until drop() or TearDown.
struct Built {
  std::unique_ptr<ICollisionExec> group;
  RigidBody* a;
  RigidBody* b;  // null against planes and meshes
};

// G is named by the caller while A and B are deduced. The lists are filled while the group's
// concrete type is still known; afterwards it is handed on as a plain ICollisionExec.
template <class G, class A, class B>
Built bodies(A* a, B* b) {
  auto group = std::make_unique<G>();
  group->addGroupA(a);
  group->addGroupB(b);
  return {std::move(group), a, b};
}

// As bodies(), but the second member is a plane or mesh. It has no force to check, hence the null
// b.
template <class G, class A, class Static>
Built against(A* a, Static* s) {
  auto group = std::make_unique<G>();
  group->addGroupA(a);
  group->addGroupB(s);
  return {std::move(group), a, nullptr};
}

// Body A overlaps B (or the ground at y = 0) from above by about half a unit.
TEST_F(Groups, EveryKindPushesItsMembersApart) {
  // The cases are functions, so a pair of bodies comes into being when its turn comes. The heights
  // follow from each shape's reach along y, 1 for sphere and box and 2 for an upright capsule:
  // sphere on capsule is 1 + 2 - 2.5 = 0.5 deep.
  const std::pair<const char*, std::function<Built()>> cases[] = {
      {"sphere-sphere",
       [&] {
         return bodies<rb::CollisionGroupRigidBodySphereSphere>(at<RigidBodySphere>(v3(0, 1.5f, 0)),
                                                                at<RigidBodySphere>(v3(0, 0, 0)));
       }},
      {"sphere-capsule",
       [&] {
         return bodies<rb::CollisionGroupRigidBodySphereCapsule>(at<RigidBodySphere>(v3(0, 2.5f, 0)),
                                                                 at<RigidBodyCapsule>(v3(0, 0, 0)));
       }},
      {"sphere-box",
       [&] {
         return bodies<rb::CollisionGroupRigidBodySphereOBB>(at<RigidBodySphere>(v3(0, 1.5f, 0)),
                                                             at<RigidBodyOBB>(v3(0, 0, 0)));
       }},
      {"sphere-plane",
       [&] { return against<rb::CollisionGroupRigidBodySpherePlane>(at<RigidBodySphere>(v3(0, 0.5f, 0)), &ground_); }},
      {"sphere-mesh",
       [&] { return against<rb::CollisionGroupRigidBodySphereGeo>(at<RigidBodySphere>(v3(0, 0.5f, 0)), floor_); }},
      {"capsule-capsule",
       [&] {
         return bodies<rb::CollisionGroupRigidBodyCapsuleCapsule>(at<RigidBodyCapsule>(v3(0, 3.5f, 0)),
                                                                  at<RigidBodyCapsule>(v3(0, 0, 0)));
       }},
      {"capsule-box",
       [&] {
         return bodies<rb::CollisionGroupRigidBodyCapsuleOBB>(at<RigidBodyCapsule>(v3(0, 2.5f, 0)),
                                                              at<RigidBodyOBB>(v3(0, 0, 0)));
       }},
      {"capsule-plane",
       [&] {
         return against<rb::CollisionGroupRigidBodyCapsulePlane>(at<RigidBodyCapsule>(v3(0, 1.5f, 0)), &ground_);
       }},
      {"capsule-mesh",
       [&] { return against<rb::CollisionGroupRigidBodyCapsuleGeo>(at<RigidBodyCapsule>(v3(0, 1.5f, 0)), floor_); }},
      {"box-box",
       [&] {
         return bodies<rb::CollisionGroupRigidBodyOBBOBB>(at<RigidBodyOBB>(v3(0, 1.5f, 0)),
                                                          at<RigidBodyOBB>(v3(0, 0, 0)));
       }},
      {"box-plane",
       [&] { return against<rb::CollisionGroupRigidBodyOBBPlane>(at<RigidBodyOBB>(v3(0, 0.5f, 0)), &ground_); }},
      {"box-mesh",
       [&] { return against<rb::CollisionGroupRigidBodyOBBGeo>(at<RigidBodyOBB>(v3(0, 0.5f, 0)), floor_); }},
  };
  for (const auto& [name, build] : cases) {
    Built built = build();
    // Runs the group directly, without the manager or a physics update, so no integration moves
    // the bodies or clears their forces before the checks.
    built.group->exec();
    const Vector4& fa = built.a->getForce();
    // A loose lower bound: half a unit at a spring of 5000, the value the later tests reckon with,
    // gives about 2500 for a single contact.
    EXPECT_GT(fa.y, 1000.0f) << name;
    EXPECT_NEAR(fa.x, 0.0f, 1e-2f) << name;
    EXPECT_NEAR(fa.z, 0.0f, 1e-2f) << name;
    if (built.b) {
      // Action and reaction: whatever A receives, B must receive with the opposite sign.
      EXPECT_TRUE(nearVector(built.b->getForce(), v3(-fa.x, -fa.y, -fa.z), 1e-3f)) << name;
    }
    // The group is still alive and still lists the bodies here, so every case also covers
    // releasing a listed body. The empty log checked after the loop includes these releases.
    drop(built.a);
    if (built.b) drop(built.b);
  }
  EXPECT_TRUE(log_.empty()) << log_.text();
}

TEST_F(Groups, AnAliasedGroupTestsEachPairOfItsOneListOnceInOrder) {
  using Sphere = Recording<RigidBodySphere>;
  // The centres are 0.5, 0.5 and about 0.71 apart, all under the two radii's sum of 2, so every
  // pair overlaps and has an impact to record.
  Sphere* s1 = at<Sphere>(v3(0, 0, 0));
  Sphere* s2 = at<Sphere>(v3(0.5f, 0, 0));
  Sphere* s3 = at<Sphere>(v3(0, 0.5f, 0));
  rb::CollisionGroupRigidBodySphereSphere group(true);
  EXPECT_TRUE(group.isGroupAEqGroupB());
  for (Sphere* s : {s1, s2, s3}) group.addGroupA(s);
  group.exec();
  // A body is paired with those added after it, so three bodies give three pairs, with no body
  // against itself and no pair reversed.
  const std::vector<std::pair<RigidBody*, RigidBody*>> want{{s1, s2}, {s1, s3}, {s2, s3}};
  EXPECT_EQ(Sphere::pairs(), want);

  // addGroupB on the aliased group is reported and the body takes no part.
  Sphere* late = at<Sphere>(v3(0, -0.5f, 0));
  // This sphere overlaps s1, so a force of exactly zero after the next exec() shows that it was
  // left out and not merely out of reach.
  group.addGroupB(late);
  EXPECT_EQ(log_.entries("rk::rigidbody::CollisionGroupRigidBodySphereSphere::addGroupB"), 1u);
  Sphere::pairs().clear();
  group.exec();
  EXPECT_EQ(Sphere::pairs(), want);
  EXPECT_TRUE(nearVector(late->getForce(), v3(0, 0, 0), 0));

  // The aliased capsule group lets it join the shared list, unreported.
  rb::CollisionGroupRigidBodyCapsuleCapsule capsules(true);
  RigidBodyCapsule* c1 = at<RigidBodyCapsule>(v3(0, 0, 0));
  RigidBodyCapsule* c2 = at<RigidBodyCapsule>(v3(1, 0, 0));
  capsules.addGroupA(c1);
  capsules.addGroupB(c2);
  capsules.exec();
  // The capsules stand side by side along x, so being pushed apart sends c1 towards negative x and
  // c2 towards positive x.
  EXPECT_LT(c1->getForce().x, 0.0f);
  EXPECT_GT(c2->getForce().x, 0.0f);
  EXPECT_EQ(log_.entries("rk::rigidbody::CollisionGroupRigidBodySphereSphere::addGroupB"), 1u);
}

TEST_F(Groups, AnInvalidBodyOnEitherSideMeetsNothing) {
  // Exactly one body is invalid per round: A in the first, B in the second. They overlap by 0.5,
  // so the zero forces come from validity and not from distance.
  for (bool invalidA : {true, false}) {
    RigidBodySphere* a = at<RigidBodySphere>(v3(0, 1.5f, 0), !invalidA);
    RigidBodySphere* b = at<RigidBodySphere>(v3(0, 0, 0), invalidA);
    rb::CollisionGroupRigidBodySphereSphere group;
    group.addGroupA(a);
    group.addGroupB(b);
    group.exec();
    EXPECT_TRUE(nearVector(a->getForce(), v3(0, 0, 0), 0));
    EXPECT_TRUE(nearVector(b->getForce(), v3(0, 0, 0), 0));
  }
}

TEST_F(Groups, ABoxOnAPlaneGetsOneForcePerCornerBelowIt) {
  using Box = Recording<RigidBodyOBB>;
  // With a half extent of 1, a centre at 0.9 puts the four lower corners 0.1 below the plane. Each
  // gives 5000 * 0.1 = 500, together 2000, and their torques cancel by symmetry.
  Box* box = at<Box>(v3(0, 0.9f, 0));
  rb::CollisionGroupRigidBodyOBBPlane group;
  group.addGroupA(box);
  group.addGroupB(&ground_);
  group.exec();
  EXPECT_EQ(Box::pairs().size(), 4u);
  EXPECT_NEAR(box->getForce().y, 4 * 5000 * 0.1f, 1e-1f);
  EXPECT_TRUE(nearVector(box->getTorque(), v3(0, 0, 0), 1e-2f));

  group.setSpring(10000);  // the next test uses the new value
  // Clears the force of the first run. Without this the 4000 from the new spring would add to the
  // earlier 2000.
  box->beginSubstep();
  group.exec();
  EXPECT_NEAR(box->getForce().y, 4 * 10000 * 0.1f, 1e-1f);
}

// The mesh search covers height + radius around the centre: enough for a
// lying capsule to find a triangle under its end.
TEST_F(Groups, ALyingCapsuleFindsTheTrianglesUnderItsEnds) {
  // The nearest corner is at x = 1.3, just past the 1.25 that a search of 1.25 times a radius of 1
  // would cover.
  GeoCollision* side = mesh("side", {{1.3f, 0, -1, 1}, {2, 0, 1, 1}, {3, 0, -1, 1}});
  RigidBodyCapsule* capsule = make<RigidBodyCapsule>();
  capsule->setGravity(v3(0, 0, 0));
  // Set before place(), which brings the shape up to date. at() would place the body with its axis
  // still upright, so the steps are written out here.
  capsule->setBaseAxis(v3(1, 0, 0));
  place(*capsule, v3(0, 0.7f, 0));  // its end overhangs the triangle, 1.25·r would not reach it
  capsule->beginSubstep();
  rb::CollisionGroupRigidBodyCapsuleGeo group;
  group.addGroupA(capsule);
  group.addGroupB(side);
  group.exec();
  EXPECT_GT(capsule->getForce().y, 100.0f);
}

TEST_F(Groups, BodiesComeToRestOnTheGroundAndOnEachOther) {
  RigidBodySphere* ball = make<RigidBodySphere>();
  place(*ball, v3(0, 3, 0));
  RigidBodyOBB* crate = make<RigidBodyOBB>();
  // The box spans z from -3 to -1, where the floor triangle reaches at least 3 to either side of x
  // = 0, so all four lower corners have floor beneath them.
  place(*crate, v3(0, 1.5f, -2));
  rb::CollisionGroupRigidBodySpherePlane ballOnGround;
  ballOnGround.addGroupA(ball);
  ballOnGround.addGroupB(&ground_);
  rb::CollisionGroupRigidBodyOBBGeo crateOnFloor;
  crateOnFloor.addGroupA(crate);
  crateOnFloor.addGroupB(floor_);
  // Registered groups are run by the physics update itself. These bodies keep their gravity,
  // unlike those from at().
  groups_->addCollisionGroup(&ballOnGround);
  groups_->addCollisionGroup(&crateOnFloor);
  // 180 frames of 1/60 make three seconds, time for the fall and for the bouncing to die down.
  for (int frame = 0; frame < 180; ++frame) physics_->update(1.0f / 60);

  // Resting where the spring carries the weight: depth m·g / k.
  EXPECT_NEAR(ball->getPosition().y, 1.0f - 9.8f / 5000, 1e-3f);
  EXPECT_NEAR(ball->getVelocity().y, 0.0f, 1e-2f);
  // The ball's sinking depth, 9.8 / 5000 = 0.00196, is already well inside this tolerance, so the
  // crate is compared with its half extent alone.
  EXPECT_NEAR(crate->getPosition().y, 1.0f, 1e-2f);
  EXPECT_NEAR(crate->getVelocity().y, 0.0f, 1e-2f);
}

TEST_F(Groups, ABodyReleasedWhileListedLeavesEveryGroup) {
  RigidBodySphere* kept = at<RigidBodySphere>(v3(0, 0, 0));
  RigidBodySphere* gone = at<RigidBodySphere>(v3(0, 1, 0));
  rb::CollisionGroupRigidBodySphereSphere aliased(true);
  aliased.addGroupA(kept);
  aliased.addGroupA(gone);
  rb::CollisionGroupRigidBodySpherePlane onGround;
  onGround.addGroupA(gone);
  // Listed twice on purpose: the release has to take out both entries, or the second would still
  // point at the freed body.
  onGround.addGroupA(gone);
  onGround.addGroupB(&ground_);
  groups_->addCollisionGroup(&aliased);
  groups_->addCollisionGroup(&onGround);

  drop(gone);
  EXPECT_EQ(aliased.ownListA(), std::vector<RigidBodySphere*>{kept});
  EXPECT_TRUE(onGround.ownListA().empty());
  physics_->update(1.0f / 60);  // nothing reaches the freed body

  // A group that goes first leaves its bodies nothing to call back.
  auto early = std::make_unique<rb::CollisionGroupRigidBodySphereSphere>();
  early->addGroupA(kept);
  // The group is destroyed while it lists kept. The drop that follows must not call back into it,
  // yet must still reach the aliased group.
  early.reset();
  drop(kept);
  EXPECT_TRUE(aliased.ownListA().empty());
  EXPECT_TRUE(log_.empty()) << log_.text();
}

// A group or a sync pair that a body's end emptied forgets the next body it
// takes, on every way in: the group is told of bodies' ends only while it
// lists one.
TEST_F(Groups, AHolderEmptiedByABodysEndForgetsTheNextBodyItTakes) {
  struct Pair : rk::policy::SyncGroup<int, RigidBodySphere> {
    void sync() override {}
  };
  struct Holder {
    // Keeps a group or a sync pair alive behind one type; the shared pointer remembers how to
    // destroy the real one.
    std::shared_ptr<void> object;
    std::function<void(RigidBodySphere*)> take;
    std::function<std::size_t()> held;
  };
  using SphereSphere = rb::CollisionGroupRigidBodySphereSphere;
  const struct Case {
    const char* name;
    std::function<Holder(Plane*)> make;
  } cases[] = {
      {"list A",
       [](Plane*) {
         auto g = std::make_shared<SphereSphere>();
         return Holder{g, [g](RigidBodySphere* b) { g->addGroupA(b); }, [g] { return g->ownListA().size(); }};
       }},
      {"list B",
       [](Plane*) {
         auto g = std::make_shared<SphereSphere>();
         return Holder{g, [g](RigidBodySphere* b) { g->addGroupB(b); }, [g] { return g->ownListB().size(); }};
       }},
      {"the own list B of an aliased group",
       [](Plane*) {
         // The body lands in this group's own list B, which is separate from the shared list that
         // gets tested. It would dangle there just the same, so it has to be forgotten too.
         auto g = std::make_shared<SphereSphere>(true);
         return Holder{g, [g](RigidBodySphere* b) { g->addGroupB(b); }, [g] { return g->ownListB().size(); }};
       }},
      {"list A beside a plane",
       [](Plane* ground) {
         auto g = std::make_shared<rb::CollisionGroupRigidBodySpherePlane>();
         // The plane stays listed through all rounds, so the group is never wholly empty, although
         // it repeatedly runs out of bodies.
         g->addGroupB(ground);
         return Holder{g, [g](RigidBodySphere* b) { g->addGroupA(b); }, [g] { return g->ownListA().size(); }};
       }},
      {"a sync pair",
       [](Plane*) {
         auto p = std::make_shared<Pair>();
         return Holder{p, [p](RigidBodySphere* b) { p->setBody(b); },
                       [p]() -> std::size_t { return p->getBody() ? 1 : 0; }};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Holder holder = c.make(&ground_);
    // Round 0 covers a fresh holder. Rounds 1 and 2 cover one that a body's end has emptied, which
    // must be told again once it takes another body.
    for (int round = 0; round < 3; ++round) {
      RigidBodySphere* body = make<RigidBodySphere>();
      holder.take(body);
      ASSERT_EQ(holder.held(), 1u);
      drop(body);
      EXPECT_EQ(holder.held(), 0u) << "round " << round;
    }
  }
}

// A body's end reaches the groups and sync pairs that list it, once each,
// and no other: a script's N groups whose bodies go first cost N steps, not
// N². Each holder here counts what it is told instead of forgetting.
TEST_F(Groups, ABodysEndReachesOnlyTheHoldersThatListItOnceEach) {
  // The override replaces the forgetting, so the lists keep pointers to ended bodies. That is
  // harmless here because these groups are never run.
  struct Counted : rb::CollisionGroupRigidBodySphereSphere {
    void forgetRigidBody(const void* body) override { told.push_back(body); }
    std::vector<const void*> told;
  };
  struct CountedPair : rk::policy::SyncGroup<int, RigidBodySphere> {
    void sync() override {}
    void forgetRigidBody(const void* body) override { told.push_back(body); }
    std::vector<const void*> told;
  };
  RigidBodySphere* first = make<RigidBodySphere>();
  RigidBodySphere* second = make<RigidBodySphere>();
  Counted listsFirst, listsSecond, listsFirstTwice, listsNothing;
  CountedPair pairsSecond;
  listsFirst.addGroupA(first);
  listsSecond.addGroupB(second);
  listsFirstTwice.addGroupA(first);
  // In both lists of one group, yet the group must be told once and not once per list.
  listsFirstTwice.addGroupB(first);
  pairsSecond.setBody(first);
  pairsSecond.setBody(second);  // the first is no longer its body

  drop(first);
  // From here on first serves as an address to compare with and is not dereferenced.
  const std::vector<const void*> none, once{first};
  EXPECT_EQ(listsFirst.told, once);
  EXPECT_EQ(listsFirstTwice.told, once);
  EXPECT_EQ(listsSecond.told, none);
  EXPECT_EQ(pairsSecond.told, none);
  EXPECT_EQ(listsNothing.told, none);
  drop(second);
  EXPECT_EQ(listsSecond.told, std::vector<const void*>{second});
  EXPECT_EQ(pairsSecond.told, std::vector<const void*>{second});
  // The second body's end must add nothing to a group that listed the first one alone.
  EXPECT_EQ(listsFirst.told, once);
}

}  // namespace
