// DEFAULTS in CONTROLS (GameConfig::setDefaultControls) with the flight's
// directions off the arrows: an action whose default key a direction holds
// keeps its own key where that is free, else takes a key another action left.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/config_parser.h"
#include "common/config_record.h"
#include "common/game_config.h"
#include "ctrl/rk_key_name_table.h"
#include "game_settings/settings_fixture.h"
#include "support/error_log_capture.h"
#include "support/temp_dir.h"

namespace {

using Data = GameConfig::ConfigData;

std::uint8_t code(const char* name) { return rk::controller::findKeyByName(name)->code; }

enum Action { kShot, kTrans, kCapture, kGuard, kLockOn, kPause, kActionCount };
constexpr const char* kActionNames[kActionCount] = {"SHOT", "TRANS", "CAPTURE", "GUARD", "LOCKON", "PAUSE"};

template <class Keys>
auto keyOf(Keys& k, int action) -> decltype(&k.key_shot) {
  decltype(&k.key_shot) const keys[kActionCount] = {&k.key_shot,  &k.key_trans,  &k.key_capture,
                                                    &k.key_guard, &k.key_lockon, &k.key_pause};
  return keys[action];
}

std::uint8_t defaultKey(int action) { return *keyOf(defaultConfigRecord(), action); }

bool isDirectionKey(const Data& d, std::uint8_t key) {
  return key == d.key_up || key == d.key_left || key == d.key_down || key == d.key_right;
}

// One change CONTROLS makes: `action` is given the key named `key`, or the
// key the action `keyOf` holds.
struct Give {
  int action;
  const char* key;
  int keyOf;
};
Give to(int action, const char* key) { return {action, key, -1}; }
Give swapWith(int action, int other) { return {action, nullptr, other}; }

// Gives the key as CONTROLS does: refused for an arrow, a direction's key
// and, but to PAUSE, Escape; the action holding it takes the one given up,
// unless it may not (Escape), which refuses the change.
void give(Data& d, const Give& g) {
  const std::uint8_t key = g.key ? code(g.key) : *keyOf(d, g.keyOf);
  const std::uint8_t old = *keyOf(d, g.action);
  if (!configActionMayHaveKey(g.action == kPause, key) || isDirectionKey(d, key)) return;
  for (int other = 0; other < kActionCount; ++other) {
    if (other == g.action || *keyOf(d, other) != key) continue;
    if (!configActionMayHaveKey(other == kPause, old)) return;
    *keyOf(d, other) = old;
  }
  *keyOf(d, g.action) = key;
}

// The flight's directions, and the changes in CONTROLS that first move the
// actions off the keys they take.
struct Layout {
  const char* name;
  std::vector<Give> clear;
  const char *up, *left, *down, *right;
};

const Layout kLayouts[] = {
    {"arrows", {}, "Up", "Left", "Down", "Right"},
    {"W A S D", {to(kCapture, "J"), to(kGuard, "K")}, "W", "A", "S", "D"},
    {"on the defaults of SHOT, TRANS, CAPTURE and GUARD",
     {to(kShot, "Q"), to(kTrans, "E"), to(kCapture, "J"), to(kGuard, "K")},
     "Z", "A", "X", "S"},
    {"on the defaults of LOCKON, PAUSE and GUARD, DOWN and RIGHT on one key",
     {to(kLockOn, "F7"), to(kPause, "P"), to(kGuard, "K")},
     "F6", "Escape", "S", "S"},
};

// Changes the player makes in CONTROLS after the layout's.
struct Swaps {
  const char* name;
  std::vector<Give> gives;
};

const Swaps kSwaps[] = {
    {"none", {}},
    {"CAPTURE on C, GUARD on V, then LOCKON on C", {to(kCapture, "C"), to(kGuard, "V"), to(kLockOn, "C")}},
    {"CAPTURE on F6, GUARD on V, LOCKON on C", {to(kCapture, "F6"), to(kGuard, "V"), to(kLockOn, "C")}},
    {"CAPTURE and GUARD swapped", {swapWith(kCapture, kGuard)}},
    {"GUARD on SHOT's key, then SHOT on N", {swapWith(kGuard, kShot), to(kShot, "N")}},
    {"GUARD on TRANS's key, then TRANS on V", {swapWith(kGuard, kTrans), to(kTrans, "V")}},
    {"every action but PAUSE one key along",
     {swapWith(kShot, kTrans), swapWith(kTrans, kCapture), swapWith(kCapture, kGuard), swapWith(kGuard, kLockOn)}},
    {"PAUSE on M, then LOCKON on PAUSE's key", {to(kPause, "M"), swapWith(kLockOn, kPause)}},
};

class DefaultControls : public rktest::GameConfigTest {
 protected:
  std::string written() { return rktest::readBytes(dir_.file("config.dat")); }

  rktest::TempDir dir_;
};

// No two controls share a key; no action holds an arrow, a direction's key
// or (but PAUSE) Escape.
void expectUsable(const Data& d) {
  std::set<std::uint8_t> seen;
  for (int action = 0; action < kActionCount; ++action) {
    const std::uint8_t key = *keyOf(d, action);
    SCOPED_TRACE(kActionNames[action]);
    EXPECT_NE(int{key}, 0);
    EXPECT_TRUE(seen.insert(key).second) << "shared";
    EXPECT_FALSE(isDirectionKey(d, key));
    EXPECT_TRUE(configActionMayHaveKey(action == kPause, key));
  }
}

// The settings' keys through the file's writer and reader.
void expectReadBack(GameConfig& config) {
  Data& d = config.data();
  ConfigRecord r;
  resetConfigRecord(r);
  ASSERT_TRUE(parseConfigText(config.formatFile(), r, nullptr));
  const std::pair<std::uint8_t, std::uint8_t> keys[] = {
      {r.key_shot, d.key_shot}, {r.key_trans, d.key_trans}, {r.key_capture, d.key_capture},
      {r.key_guard, d.key_guard}, {r.key_lockon, d.key_lockon}, {r.key_pause, d.key_pause},
      {r.key_up, d.key_up},     {r.key_left, d.key_left},   {r.key_down, d.key_down}, {r.key_right, d.key_right}};
  for (const auto& [read, set] : keys) EXPECT_EQ(int{read}, int{set});
}

// Every layout with every set of swaps. After DEFAULTS: an action whose
// default key no direction holds has it; one whose default a direction holds
// has its own key from before whenever no other action's default took it,
// and otherwise a key some action held before; the directions stay, no two
// controls share a key, and the file reads the keys back as they are.
TEST_F(DefaultControls, AnActionWhoseDefaultADirectionHoldsKeepsItsOwnKeyWhereverItIsFree) {
  GameConfig* config = loadFrom(dir_.path());
  Data& d = config->data();
  int ownKept = 0, ownTaken = 0;  // the cases of each kind the table reaches
  for (const Layout& layout : kLayouts) {
    for (const Swaps& swaps : kSwaps) {
      SCOPED_TRACE(std::string("directions ") + layout.name + ", swaps: " + swaps.name);
      d.key_up = code("Up"), d.key_left = code("Left"), d.key_down = code("Down"), d.key_right = code("Right");
      config->setDefaultControls();
      for (const Give& g : layout.clear) give(d, g);
      d.key_up = code(layout.up), d.key_left = code(layout.left);
      d.key_down = code(layout.down), d.key_right = code(layout.right);
      for (const Give& g : swaps.gives) give(d, g);
      {
        SCOPED_TRACE("before DEFAULTS");
        expectUsable(d);
      }
      const Data before = d;

      config->setDefaultControls();
      expectUsable(d);
      std::set<std::uint8_t> defaultsKept, heldBefore;
      for (int action = 0; action < kActionCount; ++action) {
        heldBefore.insert(*keyOf(before, action));
        if (!isDirectionKey(d, defaultKey(action))) defaultsKept.insert(defaultKey(action));
      }
      for (int action = 0; action < kActionCount; ++action) {
        SCOPED_TRACE(kActionNames[action]);
        const std::uint8_t key = *keyOf(d, action);
        const std::uint8_t own = *keyOf(before, action);
        if (!isDirectionKey(d, defaultKey(action))) {
          EXPECT_EQ(int{key}, int{defaultKey(action)});
        } else if (!defaultsKept.count(own)) {
          ++ownKept;
          EXPECT_EQ(int{key}, int{own}) << "its own key is free";
        } else {
          ++ownTaken;
          EXPECT_TRUE(heldBefore.count(key)) << int{key};
        }
      }
      EXPECT_EQ(d.key_up, before.key_up);
      EXPECT_EQ(d.key_left, before.key_left);
      EXPECT_EQ(d.key_down, before.key_down);
      EXPECT_EQ(d.key_right, before.key_right);
      expectReadBack(*config);
    }
  }
  EXPECT_GT(ownKept, 0);
  EXPECT_GT(ownTaken, 0);
  EXPECT_EQ(log_.text(), "");
}

// The file with CAPTURE on F6, GUARD on V, LOCK ON on C and the directions on
// W A S D: DEFAULTS gives GUARD back nothing but its own V and CAPTURE the C
// LOCK ON left, and what it saves loads back and saves again byte for byte.
TEST_F(DefaultControls, DefaultsFromAFileWithTheDirectionsOnWasdSaveAndLoadBackTheSame) {
  rktest::writeBytes(dir_.file("config.dat"),
                     rktest::crlf("KEYBOARD = {\n"
                                  "\tCAPTURE = \"F6\"\n\tGUARD = \"V\"\n\tLOCKON = \"C\"\n"
                                  "\tUP = \"W\"\n\tLEFT = \"A\"\n\tDOWN = \"S\"\n\tRIGHT = \"D\"\n}\n"));
  GameConfig* config = loadFrom(dir_.path());
  ASSERT_EQ(log_.text(), "");
  ASSERT_EQ(config->data().key_capture, code("F6"));
  ASSERT_EQ(config->data().key_lockon, code("C"));

  config->setDefaultControls();
  const Data& d = config->data();
  EXPECT_EQ(d.key_capture, code("C"));
  EXPECT_EQ(d.key_guard, code("V"));
  EXPECT_EQ(d.key_lockon, code("F6"));
  EXPECT_EQ(d.key_shot, code("Z"));
  EXPECT_EQ(d.key_left, code("A"));
  EXPECT_EQ(d.key_down, code("S"));
  ASSERT_TRUE(config->writeFile(dir_.path()));
  const std::string first = written();
  EXPECT_NE(first.find("\tCAPTURE = \"C\"\r\n\tGUARD = \"V\"\r\n\tPAUSE = \"Escape\"\r\n"), std::string::npos)
      << first;

  GameConfig::destroyInstance();
  GameConfig* again = loadFrom(dir_.path());
  EXPECT_EQ(again->data().key_capture, code("C"));
  EXPECT_EQ(again->data().key_guard, code("V"));
  EXPECT_EQ(again->data().key_lockon, code("F6"));
  ASSERT_TRUE(again->writeFile(dir_.path()));
  EXPECT_EQ(written(), first);
  EXPECT_EQ(log_.text(), "");
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
