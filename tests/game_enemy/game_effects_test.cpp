// Explosions, sparks and following effects on the effect units: the queued
// dead-info entries play "effect/bomb01" on unit 4 and queue the explosion
// sound; "runBomb01Effect" and the spark place their effects; an item drags
// its effect along after each physics step.
#include <gtest/gtest.h>

#include "effect/effect_actor_misc.h"
#include "effect/effect_map_misc.h"
#include "effect/rk_effect_handle.h"
#include "script/rk_script_effect.h"
#include "game_enemy/effect_rig_fixture.h"
#include "support/math_near.h"

namespace {

using rk::math::Vector4;

// The pointers returned by the helpers are borrowed: reading a global adds no reference, as the
// count of 1 checked on a new item shows. They stay usable only while something else, such as the
// script global, keeps the object alive.
class GameEffects : public enemytest::GameEffects {
 protected:
  EnemyRigidBody* body(const char* global) {
    lua_getglobal(L, global);
    EnemyRigidBody* b = toEnemyRigidBody(L, -1);
    lua_pop(L, 1);
    return b;
  }
  Item* item(const char* global) {
    lua_getglobal(L, global);
    Item* i = rk::script::toLuaObject<Item>(L, -1, kItemClass);
    lua_pop(L, 1);
    return i;
  }
  const std::vector<rk::audio::SEEntry>& sounds() const { return audio->entrySE(); }
};

TEST_F(GameEffects, RunDeadInfoPlaysEveryQueuedExplosionInPushOrderAndKeepsTheQueue) {
  makeUnits({2, 4});
  // The first runDeadInfo comes before any push. After that the body moves between the pushes, so
  // each entry must keep the place it had when pushed: the body ends at (-4, 0, 6), yet the first
  // explosion still plays at (1, 2, 3).
  ASSERT_EQ(run("b = createEnemyRigidBodySphere() b:setRadius(0.5)\n"
                "b:runDeadInfo()\n"
                "b:setPos(1, 2, 3) b:pushDeadInfo() b:setPos(-4, 0, 6) b:pushDeadInfo()"),
            "");
  EXPECT_EQ(unit(4)->manager().instanceCount(), 0) << "an empty queue plays nothing";
  EXPECT_TRUE(sounds().empty());
  ASSERT_EQ(run("b:runDeadInfo()"), "");
  std::vector<Vector4> places = instancePlaces(4);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_TRUE(rktest::nearVector(places[0], {1, 2, 3, 0}, 1e-3f));
  EXPECT_TRUE(rktest::nearVector(places[1], {-4, 0, 6, 0}, 1e-3f));
  ASSERT_EQ(sounds().size(), 2u);
  EXPECT_EQ(sounds()[0].name, "audio/se/common01/explosion02.ogg");
  EXPECT_TRUE(rktest::nearVector(sounds()[0].position, {1, 2, 3, 0}, 1e-3f));
  EXPECT_TRUE(rktest::nearVector(sounds()[1].position, {-4, 0, 6, 0}, 1e-3f));
  EXPECT_EQ(sounds()[1].volume, 1.0f);
  EXPECT_EQ(sounds()[1].flag, 1);
  EXPECT_EQ(unit(2)->manager().instanceCount(), 0) << "only unit 4 plays explosions";
  // The entries stay: a second run plays them again.
  ASSERT_EQ(run("b:runDeadInfo()"), "");
  // Two instances from the first run are still there and two more join them, which makes 4.
  EXPECT_EQ(unit(4)->manager().instanceCount(), 4);
  EXPECT_EQ(sounds().size(), 4u);
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(GameEffects, AnEntryWithARotationExplodesAtItsTranslationOnly) {
  makeUnits({2, 4});
  ASSERT_EQ(run("b = createEnemyRigidBodySphere()"), "");
  EnemyRigidBody::DeadInfo info;
  // The rotation comes first in the product, so the last row stays (5, 6, 7). With the factors
  // swapped, the rotation would turn the translation too and the expected place would be wrong.
  info.matrix = rk::math::matrixMultiply(rk::math::matrixRotationX(1.0f), rk::math::matrixTranslation(5, 6, 7));
  body("b")->pushDeadInfo(info);
  body("b")->runDeadInfo();
  std::vector<Vector4> places = instancePlaces(4);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_TRUE(rktest::nearVector(places[0], {5, 6, 7, 0}, 1e-3f));
}

// Without the explosion's camera or without unit 4 nothing plays or queues.
TEST_F(GameEffects, MissingUnitsOrCamerasSkipEveryEntry) {
  struct Case {
    std::initializer_list<int> units;
    const char* entry;
    // The log text must hold this number in parentheses, such as "(226)". It tells apart the two
    // causes, which are reported under the same entry name.
    int line;
  } cases[] = {
      {{2}, "EnemyRigidBody::runDeadInfo", 226},  // no unit 4
      {{4}, "EnemyRigidBody::runDeadInfo", 241},  // no camera 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    makeUnits(c.units);
    ASSERT_EQ(run("b = createEnemyRigidBodySphere() b:pushDeadInfo() b:pushDeadInfo() b:runDeadInfo()"), "");
    // Two entries were pushed and each is reported, so a skipped entry does not end the loop over
    // the queue.
    EXPECT_EQ(log.entries(c.entry), 2u);
    EXPECT_NE(log.text().find("(" + std::to_string(c.line) + ")"), std::string::npos) << log.text();
    for (rk::effect::EffectUnit* u : units) EXPECT_EQ(u->manager().instanceCount(), 0);
    EXPECT_TRUE(sounds().empty());
    // Each case needs a fresh start. Released units must leave the list before the next makeUnits,
    // and the camera manager is replaced because a camera 2 kept from the first case would hide
    // the very lack that the second one tests. The log is cleared last, so nothing reported during
    // this teardown counts towards the next case.
    for (rk::effect::EffectUnit* u : units) release(u);
    units.clear();
    rk::gfx::CameraManager::destroyInstance();
    cameras();
    log.clear();
  }
}

TEST_F(GameEffects, RunBomb01EffectPlaysAndQueuesOnlyWithBothCameras) {
  lua_register(L, "runBomb01Effect", effect_misc::lua_runBomb01Effect);
  makeUnits({2});
  ASSERT_EQ(run("runBomb01Effect(1, 2, 3, 2)"), "");
  EXPECT_TRUE(sounds().empty()) << "camera 4 is missing";
  // This adds unit 4 beside the unit 2 made earlier, so both cameras now exist. The single place
  // found below also shows that the earlier call left nothing behind to play later.
  makeUnits({4});
  ASSERT_EQ(run("runBomb01Effect(1, 2, 3, 2)"), "");
  std::vector<Vector4> places = instancePlaces(4);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_TRUE(rktest::nearVector(places[0], {1, 2, 3, 0}, 1e-3f));
  ASSERT_EQ(sounds().size(), 1u);
  EXPECT_EQ(sounds()[0].name, "audio/se/common01/explosion02.ogg");
}

// The stage's cameras: the actors' camera over the play area and the
// map-effect camera on the scrolled map. A place on the actors' plane plays
// where the scrolled camera shows it at the same spot of the screen, however
// far the map has scrolled.
TEST_F(GameEffects, RunBomb01EffectKeepsItsPlaceOnAFarScrolledMap) {
  lua_register(L, "runBomb01Effect", effect_misc::lua_runBomb01Effect);
  makeUnits({2, 4});
  rk::gfx::CameraManager* cameras = rk::gfx::CameraManager::getInstance();
  // Both cameras get the same opening angle and up vector, and below the same offset from eye to
  // target. They differ only by a shift along z, so the expected place is simple: with a scroll of
  // 120, the point (2, 0, 10) must play at (2, 0, 130).
  for (int number : {2, 4}) {
    cameras->getCamera(number)->setFovy(0.785398f);
    cameras->getCamera(number)->setUp({0, 1, 0, 0});
  }
  cameras->getCamera(2)->setEye({0, 20, -14, 0});
  cameras->getCamera(2)->setAt({0, 0, 0, 0});
  for (float scrolled : {0.0f, 120.0f, 900.0f, 3000.0f}) {
    SCOPED_TRACE(scrolled);
    cameras->getCamera(4)->setEye({0, 20, scrolled - 14, 0});
    cameras->getCamera(4)->setAt({0, 0, scrolled, 0});
    // The effect of the previous round would otherwise still be counted, and the check for one
    // place would fail.
    unit(4)->manager().stopAll();
    ASSERT_EQ(run("runBomb01Effect(2, 0, 10, 1)"), "");
    const std::vector<Vector4> places = instancePlaces(4);
    ASSERT_EQ(places.size(), 1u);
    // The tolerance is wider than elsewhere because the coordinates grow: near z = 3010
    // neighbouring floats already lie about 0.00024 apart, and the conversion between the cameras
    // adds its own rounding.
    EXPECT_TRUE(rktest::nearVector(places[0], {2, 0, 10 + scrolled, 0}, 0.01f))
        << places[0].x << " " << places[0].y << " " << places[0].z;
  }
}

TEST_F(GameEffects, ASparkPlaysOnUnitThreeOrIsReported) {
  // Unit 3 does not exist yet, so this spark is only reported. It is not kept for later either,
  // since one place alone is found once the unit is there.
  effect_misc::runSpark01EffectActor({1, 1, 1, 0}, 0.5f);
  EXPECT_EQ(log.entries("effect_misc::runSpark01EffectActor"), 1u);
  makeUnits({3});
  effect_misc::runSpark01EffectActor({4, 5, 6, 0}, 0.5f);
  std::vector<Vector4> places = instancePlaces(3);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_TRUE(rktest::nearVector(places[0], {4, 5, 6, 0}, 1e-4f));
}

TEST_F(GameEffects, ANewItemIsASmallWeightlessInvalidSphereOfKindOne) {
  ASSERT_EQ(run("i = createItemHandle() i:setItemKind(2.9)"), "");
  Item* i = item("i");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->getItemKind(), 2);
  EXPECT_EQ(i->getRadius(), 0.5f);
  EXPECT_EQ(i->getGravity().y, 0.0f);
  EXPECT_FALSE(i->isValid());
  EXPECT_EQ(i->getSyncEffect(), nullptr);
  // The collision kind is separate from the item kind, which was just set to 2.
  EXPECT_EQ(i->getCollisionKind(), 1);
  EXPECT_EQ(i->count(), 1);
  ASSERT_EQ(run("i:setItemKind(-3.7)"), "");
  // The fraction is cut off towards zero: -3.7 gives -3, where rounding down would give -4.
  EXPECT_EQ(i->getItemKind(), -3);
}

// The effect follows a valid item after each step; an invalid one leaves it.
// The item holds one reference while linked, none after nil, finalize or
// initialize, and gives it back when destroyed.
TEST_F(GameEffects, AnItemsEffectFollowsItAndItsReferenceIsGivenBack) {
  makeUnits({2});
  auto* handle = new rk::effect::EffectHandle(unit(2), "effect/spark01");
  // A new handle starts without references. This one belongs to the test, the next to the script
  // object `h` and the third to the item, which makes the 3 checked below; linking the same handle
  // twice adds only one.
  handle->addRef();
  handle->playEffect({0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0});
  rk::script::pushLuaObject(L, *handle, handle, rk::script::effect::kEffectHandleClass);
  handle->addRef();  // the script object's reference
  lua_setglobal(L, "h");
  ASSERT_EQ(run("i = createItemHandle() i:setSyncEffect(h) i:setSyncEffect(h) i:setValid(true) i:setPos(1, 2, 3)"),
            "");
  EXPECT_EQ(handle->count(), 3);
  // Reads the translation row of the playing instance's matrix, so the checks see where the effect
  // really is and not where the item stands.
  auto place = [&] {
    float m[4][3];
    unit(2)->manager().matrix(handle->instance(), m);
    return Vector4{m[3][0], m[3][1], m[3][2], 0.0f};
  };
  // setPos alone does not move the effect; the link is applied during this physics update.
  rk::rigidbody::RigidBodyManager::getInstance()->update(1.0f / 60.0f);
  EXPECT_TRUE(rktest::nearVector(place(), {1, 2, 3, 0}, 1e-4f));
  ASSERT_EQ(run("i:setValid(false) i:setPos(7, 7, 7)"), "");
  rk::rigidbody::RigidBodyManager::getInstance()->update(1.0f / 60.0f);
  EXPECT_TRUE(rktest::nearVector(place(), {1, 2, 3, 0}, 1e-4f)) << "an invalid item leaves its effect";
  struct Case {
    const char* drop;
  } cases[] = {{"i:setSyncEffect(nil)"}, {"i:finalize()"}, {"i:initialize()"}, {"i = nil collectgarbage()"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    // Every case starts from a linked item and a count of 3. The item is made anew if it is gone,
    // so the case that collects it may stand anywhere in the list. Linking again after finalize
    // also works.
    ASSERT_EQ(run("if not i then i = createItemHandle() end i:setSyncEffect(h)"), "");
    EXPECT_EQ(handle->count(), 3);
    ASSERT_EQ(run(c.drop), "");
    EXPECT_EQ(handle->count(), 2);
  }
  ASSERT_EQ(run("i = createItemHandle() i:setSyncEffect(42)"), "");
  // The 42 is reported and links nothing, so only the test's and the script object's references
  // remain.
  EXPECT_EQ(handle->count(), 2);
  EXPECT_EQ(log.entries("Item::lua_setSyncEffect"), 1u);
  // Gives back the test's own reference; the one held through `h` is still outstanding.
  handle->release("game_effects_test", 0);
}

}  // namespace
