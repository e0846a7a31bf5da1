// Tearing down what a script made, as the close does: N scene models listed
// in the model manager (every second one hung on the one before), N rigid
// bodies (a tree of parents, each body driving one of 64 models), N
// items shown in one window, N rigid-body collision groups with N bodies
// beside them. Only the teardown is timed; making the objects is not. Each
// object leaves through its own entries, so doubling N should about double
// the time (the goal: at most 2.5 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gfx/gfx_model_command/rk_gfx_window.h"
#include "gfx/gfx_model_command/window_items/rk_window_item.h"
#include "gfx/rk_model.h"
#include "rigidbody/rk_rigidbody.h"
#include "rigidbody/rk_rigidbody_group.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "task/rk_task.h"

namespace {

using rk::gfx::GModel;
using rk::gfx::ModelManager;
using rk::gfx::SphereModel;
using rk::rigidbody::RigidBody;
using rk::rigidbody::RigidBodyManager;

// The managers the close finds: the task manager, the model manager, the
// rigid-body manager.
struct Managers {
  Managers() {
    rk::task::TaskManager::createInstance();
    models = ModelManager::createInstance();
    RigidBodyManager::createInstance();
  }
  ~Managers() {
    RigidBodyManager::destroyInstance();
    ModelManager::destroyInstance();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    rk::task::TaskManager::destroyInstance();
  }
  ModelManager* models = nullptr;
};

std::vector<std::unique_ptr<SphereModel>> listedModels(ModelManager& manager, long count) {
  std::vector<std::unique_ptr<SphereModel>> made;
  made.reserve(static_cast<std::size_t>(count));
  const rk::math::Matrix id = rk::math::matrixIdentity();
  for (long i = 0; i < count; ++i) {
    made.push_back(std::make_unique<SphereModel>());
    made.back()->setManager(&manager);
    manager.addModel(made.back().get());
    if (i % 2 == 1) made.back()->attach(made[static_cast<std::size_t>(i - 1)].get(), nullptr, id);
  }
  return made;
}

void ModelsTornDown(benchmark::State& state) {
  Managers managers;
  for (auto _ : state) {
    state.PauseTiming();
    auto made = listedModels(*managers.models, state.range(0));
    state.ResumeTiming();
    made.clear();  // parents go before their children
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RigidBodiesTornDown(benchmark::State& state) {
  Managers managers;
  auto models = listedModels(*managers.models, 64);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<RigidBody*> bodies;
    for (long i = 0; i < state.range(0); ++i) {
      RigidBody* body = RigidBodyManager::create<RigidBody>();
      if (!bodies.empty()) body->setParent(bodies[bodies.size() / 2]);  // a tree: two children each
      body->setModel(models[static_cast<std::size_t>(i) % models.size()].get());
      bodies.push_back(body);
    }
    state.ResumeTiming();
    for (RigidBody* body : bodies) body->release("close_teardown", 1);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A script's close with N groups alive that list nothing (their bodies went
// before) and N bodies listed nowhere: the newest go first, a group and a
// body in turn, as a Lua state's close collects them. Every group leaves the
// holders' list and every body's end is told to the holders.
void RigidBodyGroupsTornDown(benchmark::State& state) {
  using Group = rk::rigidbody::CollisionGroupRigidBodySphereSphere;
  Managers managers;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<Group>> groups;
    std::vector<rk::rigidbody::RigidBodySphere*> bodies;
    for (long i = 0; i < state.range(0); ++i) {
      groups.push_back(std::make_unique<Group>());
      auto* body = RigidBodyManager::create<rk::rigidbody::RigidBodySphere>();
      if (i % 2 == 0) {  // every second group listed a body that went before the close
        groups.back()->addGroupA(body);
        body->release("close_teardown", 2);
        body = RigidBodyManager::create<rk::rigidbody::RigidBodySphere>();
      }
      bodies.push_back(body);
    }
    state.ResumeTiming();
    while (!groups.empty()) {
      groups.pop_back();
      bodies.back()->release("close_teardown", 3);
      bodies.pop_back();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void WindowItemsTornDown(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<rk::gfx::gfx_model_command::GfxWindow>();
    std::vector<rk::gfx::gfx_model_command::WindowItemAdapter*> items;
    for (long i = 0; i < state.range(0); ++i) items.push_back(window->addString());
    state.ResumeTiming();
    for (auto* item : items) delete item;  // each leaves the window that shows it
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(ModelsTornDown)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(RigidBodiesTornDown)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(RigidBodyGroupsTornDown)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowItemsTornDown)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
