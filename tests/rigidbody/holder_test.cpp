// The holders' register: which registered holders a body's end reaches,
// whatever order they came and went in, and holders that leave while told.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RuskelFrameWork/src/rigidbody/rk_held_body_index.h"
#include "rigidbody/rk_rigidbody_hooks.h"

namespace {

namespace rb = rk::rigidbody;

// Notes each end it is told of as its name; `onForget` runs after that.
struct Recorder : rb::IRigidBodyHolder {
  Recorder(std::string name, std::vector<std::string>* told) : name(std::move(name)), told(told) {}
  ~Recorder() override { rb::unregisterRigidBodyHolder(this); }
  void forgetRigidBody(const void*) override {
    told->push_back(name);
    if (onForget) onForget();
  }
  std::string name;
  std::vector<std::string>* told;
  std::function<void()> onForget;
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

const int kBodies[2] = {};
const void* const kBody = &kBodies[0];
const void* const kOther = &kBodies[1];

// Steps over holders 0..3: w registers a watch, h notes that it holds the
// body and o another body, r drops one note of the body, n drops every note,
// u unregisters. The body's end reaches each watch and each holder that
// holds it, once; a second end of the same address reaches only the watches,
// since the first dropped every note of it.
TEST(RigidBodyHolders, ABodysEndReachesEachWatchAndEachHolderOfItOnce) {
  const struct Case {
    const char* steps;
    const char* told;        // sorted
    const char* told_again;  // sorted
  } cases[] = {
      {"w0 w1 w2 w3", "0 1 2 3", "0 1 2 3"},
      {"w0 w1 w2 w3 u1", "0 2 3", "0 2 3"},
      {"w0 w1 w2 w3 u2 u1 u0 u3", "", ""},
      {"w0 w1 u0 w0", "0 1", "0 1"},
      {"w0 w0", "0", "0"},      // registered twice, told once
      {"w0 w0 u0", "", ""},     // and one unregistering ends it
      {"u2 w1 u2 u3", "1", "1"},  // unregistering one never registered changes nothing
      {"h0 o1 w2", "0 2", "2"},   // a holder of another body is passed by
      {"o0 o1 o2 o3", "", ""},
      {"h0 h1 h2 u1", "0 2", ""},
      {"h0 h0 r0", "0", ""},      // notes are counted
      {"h0 h0 r0 r0", "", ""},
      {"h0 r0 r0 h0", "0", ""},   // a drop of no note changes nothing
      {"h0 o0 r0", "", ""},
      {"h0 o0 n0", "", ""},
      {"h0 h0 n0 o0", "", ""},
      {"w0 h0", "0", "0"},        // a watch is told once
      {"h0 w0", "0", "0"},
      {"h0 w0 u0", "", ""},
      {"h0 u0 h0", "0", ""},      // a note after leaving holds again
      {"w0 n0", "0", "0"},        // a watch stays one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    std::vector<std::string> told;
    std::vector<Recorder> holders;
    holders.reserve(4);
    for (int i = 0; i < 4; ++i) holders.emplace_back(std::to_string(i), &told);
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      rb::IRigidBodyHolder* holder = &holders[static_cast<std::size_t>(step[1] - '0')];
      switch (step[0]) {
        case 'w': rb::registerRigidBodyHolder(holder); break;
        case 'h': rb::noteRigidBodyHeld(holder, kBody); break;
        case 'o': rb::noteRigidBodyHeld(holder, kOther); break;
        case 'r': rb::noteRigidBodyReleased(holder, kBody); break;
        case 'n': rb::noteNoRigidBodyHeld(holder); break;
        case 'u': rb::unregisterRigidBodyHolder(holder); break;
      }
    }
    rb::forgetRigidBodyEverywhere(kBody);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(joined(told), c.told);
    told.clear();
    rb::forgetRigidBodyEverywhere(kBody);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(joined(told), c.told_again);
  }
}

// A holder may leave while it is told, take another out, note the going
// body again or end another body: the rest are told all the same, none that
// left is reached, and none is told twice.
TEST(RigidBodyHolders, HoldersThatChangeTheNotesWhileToldLeaveTheOthersTold) {
  std::vector<std::string> told;
  const auto sorted = [&] {
    std::sort(told.begin(), told.end());
    std::string out = joined(told);
    told.clear();
    return out;
  };
  {  // each takes the other out: whichever is told first is the only one
    Recorder a("a", &told), b("b", &told);
    rb::noteRigidBodyHeld(&a, kBody);
    rb::noteRigidBodyHeld(&b, kBody);
    a.onForget = [&] { rb::unregisterRigidBodyHolder(&b); };
    b.onForget = [&] { rb::unregisterRigidBodyHolder(&a); };
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(told.size(), 1u);
    told.clear();
  }
  {  // a watch takes a holder out before the holders are told
    Recorder a("a", &told), b("b", &told), w("w", &told);
    rb::noteRigidBodyHeld(&a, kBody);
    rb::noteRigidBodyHeld(&b, kBody);
    rb::registerRigidBodyHolder(&w);
    w.onForget = [&] { rb::unregisterRigidBodyHolder(&a); };
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "b w");
  }
  {  // one notes the going body again, one leaves: told once each, and the
     // new note is a note like any other
    Recorder a("a", &told), b("b", &told);
    rb::noteRigidBodyHeld(&a, kBody);
    rb::noteRigidBodyHeld(&b, kBody);
    a.onForget = [&] { rb::noteRigidBodyHeld(&a, kBody); };
    b.onForget = [&] { rb::unregisterRigidBodyHolder(&b); };
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "a b");
    a.onForget = nullptr;
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "a");
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "");
  }
  {  // one notes another that is still to be told: that one is told once,
     // and the note made while telling holds for the next end
    Recorder a("a", &told), b("b", &told);
    rb::noteRigidBodyHeld(&b, kBody);
    rb::noteRigidBodyHeld(&a, kBody);
    const auto noteOther = [&](Recorder& other) {
      return [&] {
        if (std::find(told.begin(), told.end(), other.name) == told.end()) rb::noteRigidBodyHeld(&other, kBody);
      };
    };
    a.onForget = noteOther(b);
    b.onForget = noteOther(a);
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "a b");
    a.onForget = b.onForget = nullptr;
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(told.size(), 1u);
    told.clear();
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "");
  }
  {  // one ends another body while told: both ends reach their holders
    Recorder a("a", &told), b("b", &told);
    rb::noteRigidBodyHeld(&a, kBody);
    rb::noteRigidBodyHeld(&a, kOther);
    rb::noteRigidBodyHeld(&b, kOther);
    rb::noteRigidBodyHeld(&b, kBody);
    bool ended = false;
    a.onForget = [&] {
      if (!std::exchange(ended, true)) rb::forgetRigidBodyEverywhere(kOther);
    };
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "a a b b");
    rb::forgetRigidBodyEverywhere(kOther);
    rb::forgetRigidBodyEverywhere(kBody);
    EXPECT_EQ(sorted(), "");
  }
}

// A first note, a second note and a drop each compare a few records on
// average, however many holders the body has (a walk along the body's chain
// would compare about half of them each time), and the end still reaches
// exactly the holders left holding it. The holders also hold another body,
// and the index grows through several sizes while they note.
TEST(RigidBodyHolders, NotesAndDropsCompareFewRecordsHoweverManyHoldersABodyHas) {
  struct Counter : rb::IRigidBodyHolder {
    ~Counter() override { rb::unregisterRigidBodyHolder(this); }
    void forgetRigidBody(const void* body) override { ++(body == kBody ? told : toldOther); }
    int told = 0, toldOther = 0;
  };
  constexpr double kMostPerCall = 3.0;
  for (const std::size_t holders : {std::size_t{1}, std::size_t{64}, std::size_t{5000}}) {
    SCOPED_TRACE(holders);
    std::vector<Counter> all(holders);
    std::size_t calls = 0;
    std::size_t before = rb::HeldBodyIndex::steps();
    const auto perCall = [&] {
      const double steps = static_cast<double>(rb::HeldBodyIndex::steps() - before);
      const double average = steps / static_cast<double>(calls);
      before = rb::HeldBodyIndex::steps();
      calls = 0;
      return average;
    };
    for (Counter& holder : all) {
      rb::noteRigidBodyHeld(&holder, kBody);
      rb::noteRigidBodyHeld(&holder, kOther);
      calls += 2;
    }
    EXPECT_LE(perCall(), kMostPerCall) << "first notes";
    for (Counter& holder : all) {
      rb::noteRigidBodyHeld(&holder, kBody);
      ++calls;
    }
    EXPECT_LE(perCall(), kMostPerCall) << "second notes";
    // In the order they noted it, which puts each at the far end of the
    // body's chain: every third holder drops it twice, every other once.
    for (std::size_t i = 0; i < holders; ++i) {
      rb::noteRigidBodyReleased(&all[i], kBody);
      ++calls;
      if (i % 3 == 0) {
        rb::noteRigidBodyReleased(&all[i], kBody);
        ++calls;
      }
    }
    EXPECT_LE(perCall(), kMostPerCall) << "drops";
    for (std::size_t i = 0; i < holders; i += 5) rb::unregisterRigidBodyHolder(&all[i]);

    rb::forgetRigidBodyEverywhere(kBody);
    rb::forgetRigidBodyEverywhere(kOther);
    rb::forgetRigidBodyEverywhere(kBody);
    for (std::size_t i = 0; i < holders; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(all[i].told, i % 3 != 0 && i % 5 != 0 ? 1 : 0);
      ASSERT_EQ(all[i].toldOther, i % 5 != 0 ? 1 : 0);
    }
  }
}

// A copy is a holder of its own, and a holder that goes without
// unregistering is never reached again.
TEST(RigidBodyHolders, CopiesAndHoldersThatGoUnregisteredAreNeverReached) {
  std::vector<std::string> told;
  struct Quiet : rb::IRigidBodyHolder {  // leaves it to the base's end
    explicit Quiet(std::vector<std::string>* told) : told(told) {}
    void forgetRigidBody(const void*) override { told->push_back("quiet"); }
    std::vector<std::string>* told;
  };
  Recorder kept("kept", &told), holding("holding", &told);
  rb::registerRigidBodyHolder(&kept);
  rb::noteRigidBodyHeld(&holding, kOther);
  {
    Recorder copy(kept), held(holding);
    copy.name = "copy";
    held.name = "held";
    rb::forgetRigidBodyEverywhere(kBody);
    Quiet quiet(&told), quietHolder(&told);
    rb::registerRigidBodyHolder(&quiet);
    rb::noteRigidBodyHeld(&quietHolder, kBody);
  }
  rb::forgetRigidBodyEverywhere(kBody);
  rb::forgetRigidBodyEverywhere(kOther);
  EXPECT_EQ(joined(told), "kept kept kept holding");
}

}  // namespace
