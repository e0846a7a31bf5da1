// The holders' register: which registered holders a body's end reaches,
// whatever order they came and went in, and holders that leave while told.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

const int kBody = 0;

// Steps over holders 0..3: w registers a watch, e an empty holder, h and n
// note that it holds a body or none, u unregisters. The end reaches each
// holder that is a watch or holds a body, once, in whatever order.
TEST(RigidBodyHolders, ABodysEndReachesEachWatchAndHoldingHolderOnce) {
  const struct Case {
    const char* steps;
    const char* told;  // sorted
  } cases[] = {
      {"w0 w1 w2 w3", "0 1 2 3"},
      {"w0 w1 w2 w3 u1", "0 2 3"},
      {"w0 w1 w2 w3 u0 u3", "1 2"},
      {"w0 w1 w2 w3 u2 u1 u0 u3", ""},
      {"w0 w1 u0 w0", "0 1"},
      {"w0 w0", "0"},          // registered twice, told once
      {"w0 w0 u0", ""},        // and one unregistering ends it
      {"u2 w1 u2 u3", "1"},    // unregistering one never registered changes nothing
      {"e0 e1 w2", "2"},       // an empty holder is passed by
      {"e0 h0 e1", "0"},
      {"e0 h0 h0 n0", ""},
      {"e0 h0 n0 h0", "0"},
      {"e0 e1 e2 h1 h2 h0 u1", "0 2"},
      {"w0 n0", "0"},          // a watch stays one
      {"w0 e0", "0"},          // a registered holder keeps its place
      {"e0 w0 h0", "0"},
      {"e0 h0 u0 h0", ""},     // a note does not register
      {"h3 w1", "1"},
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
        case 'e': rb::registerEmptyRigidBodyHolder(holder); break;
        case 'h': rb::noteRigidBodyHeld(holder); break;
        case 'n': rb::noteNoRigidBodyHeld(holder); break;
        case 'u': rb::unregisterRigidBodyHolder(holder); break;
      }
    }
    rb::forgetRigidBodyEverywhere(&kBody);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(joined(told), c.told);
  }
}

// A holder may leave while it is told, take another out, or find itself
// empty: the rest are told all the same, and none that left is reached.
TEST(RigidBodyHolders, HoldersThatLeaveWhileToldLeaveTheOthersTold) {
  std::vector<std::string> told;
  Recorder a("a", &told), b("b", &told), c("c", &told), d("d", &told), e("e", &told);
  for (Recorder* holder : {&a, &b, &c, &d}) rb::registerRigidBodyHolder(holder);
  rb::registerEmptyRigidBodyHolder(&e);
  rb::noteRigidBodyHeld(&e);
  a.onForget = [&] { rb::unregisterRigidBodyHolder(&a); };  // itself
  b.onForget = [&] { rb::unregisterRigidBodyHolder(&c); };  // the next one
  d.onForget = [&] { rb::unregisterRigidBodyHolder(&a); };  // one already told
  e.onForget = [&] { rb::noteNoRigidBodyHeld(&e); };        // emptied by the end
  rb::forgetRigidBodyEverywhere(&kBody);
  EXPECT_EQ(joined(told), "a b d e");

  told.clear();
  rb::forgetRigidBodyEverywhere(&kBody);
  EXPECT_EQ(joined(told), "b d");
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
  Recorder kept("kept", &told);
  rb::registerRigidBodyHolder(&kept);
  {
    Recorder copy(kept);
    copy.name = "copy";
    rb::forgetRigidBodyEverywhere(&kBody);
    Quiet quiet(&told);
    rb::registerRigidBodyHolder(&quiet);
  }
  rb::forgetRigidBodyEverywhere(&kBody);
  EXPECT_EQ(joined(told), "kept kept");
}

}  // namespace
