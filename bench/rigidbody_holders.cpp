// The register of the containers that hold rigid bodies: what a body's end,
// a holder's note and its release cost as the number of holders grows. Each
// is measured at 20,000 and 40,000 holders; doubling them should about double
// the time (the goal: at most 2.5 times).
//
// A measure is the median of 15 batches, each on a scene of its own, timed
// in the CPU time of the thread: a batch that the machine slowed (a core
// shared with other work, the hypervisor) moves the mean, not the median.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "policy/rk_sync_group.h"
#include "rigidbody/rk_rigidbody_group.h"
#include "rigidbody/rk_rigidbody_manager.h"
#include "rigidbody/rk_rigidbody_shapes.h"
#include "task/rk_task.h"

namespace {

using rk::rigidbody::RigidBodyManager;
using rk::rigidbody::RigidBodySphere;
using Group = rk::rigidbody::CollisionGroupRigidBodySphereSphere;

constexpr int kBatches = 15;

// Groups whose lists have room for the body, so that listing it allocates
// nothing but the register's note.
struct ListingGroup : Group {
  ListingGroup() {
    own_a_.reserve(1);
    own_b_.reserve(1);
  }
};

// A model-and-body pair with nothing to do on a sync: it takes the body in
// and lets it go through the register.
struct Pair : rk::policy::SyncGroup<int, RigidBodySphere> {
  void sync() override {}
};

// The task and physics managers the bodies register with.
class Managers {
 public:
  Managers() {
    rk::task::TaskManager::createInstance();
    RigidBodyManager::createInstance();
  }
  ~Managers() {
    RigidBodyManager::destroyInstance();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    rk::task::TaskManager::destroyInstance();
  }
  Managers(const Managers&) = delete;
  Managers& operator=(const Managers&) = delete;
};

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times what `timed` does, after `before` and before `after`, which are not
// timed; the median of kBatches such batches is the iteration's time.
//
// For the whole program, the heap merges every freed chunk with its free
// neighbours at once (no fast bins) and keeps what is freed (no trimming,
// no mappings of its own below 32 MB). So each batch's objects are laid out
// as the first batch's were, in the order they are made, and not where the
// last batch's frees left holes (which made walking them three times as
// costly from cold caches); and no timed work waits on the kernel for pages.
template <class Before, class Timed, class After>
void timeBatches(benchmark::State& state, Before before, Timed timed, After after) {
  mallopt(M_MXFAST, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  for (auto _ : state) {
    std::vector<double> seconds;
    for (int batch = 0; batch < kBatches; ++batch) {
      before();
      const double start = threadSeconds();
      timed();
      seconds.push_back(threadSeconds() - start);
      after();
    }
    std::nth_element(seconds.begin(), seconds.begin() + kBatches / 2, seconds.end());
    state.SetIterationTime(seconds[kBatches / 2]);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Writes over a buffer larger than a core's last-level cache, so that what
// the set-up left in the caches is gone: at 20,000 holders much of a scene
// stays cached and at 40,000 little, and how much depends on what else runs
// on the machine; from cold caches both sizes pay alike for each line the
// timed work touches.
void evictCaches() {
  static std::vector<unsigned char> buffer(std::size_t{256} << 20, 1);
  for (std::size_t i = 0; i < buffer.size(); i += 64) ++buffer[i];
  benchmark::ClobberMemory();
}

// A script's N sphere-sphere groups, each listing a body of its own, whose
// bodies the collector frees before the groups: each body's end reaches only
// the group that lists it. Only the bodies' ends are timed, from cold caches.
void GroupBodiesFreedFirst(benchmark::State& state) {
  Managers managers;
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<Group>> groups;
  std::vector<RigidBodySphere*> bodies;
  groups.reserve(n);
  bodies.reserve(n);
  timeBatches(
      state,
      [&] {
        for (std::size_t i = 0; i < n; ++i) {
          groups.push_back(std::make_unique<Group>());
          bodies.push_back(RigidBodyManager::create<RigidBodySphere>());
          groups.back()->addGroupA(bodies.back());
        }
        evictCaches();
      },
      [&] {
        for (RigidBodySphere* body : bodies) body->release("bench", 2);
      },
      [&] {
        bodies.clear();
        groups.clear();
      });
}

// One body that N groups list and N sync pairs take and let go. Each group
// lists it in A and in B (a note and a second note of the same holder); each
// pair takes it, and the pairs let it go in the order they took it, each
// from the far end of the body's holders. A note or a release that walked
// the body's holders would make this grow with N². Only the notes and the
// releases are timed, from cold caches: the groups are made and freed
// outside, and the pairs made once, because making and freeing N objects
// costs the allocator more for each object at 40,000 than at 20,000 (their
// memory no longer fits the caches and the address translation's), with no
// register involved.
void OneBodyManyHolders(benchmark::State& state) {
  Managers managers;
  const auto n = static_cast<std::size_t>(state.range(0));
  RigidBodySphere* body = RigidBodyManager::create<RigidBodySphere>();
  const std::unique_ptr<Pair[]> pairs(new Pair[n]);
  std::unique_ptr<ListingGroup[]> groups;
  timeBatches(
      state,
      [&] {
        groups.reset(new ListingGroup[n]);
        evictCaches();
      },
      [&] {
        for (std::size_t i = 0; i < n; ++i) {
          groups[i].addGroupA(body);
          groups[i].addGroupB(body);
        }
        for (std::size_t i = 0; i < n; ++i) pairs[i].setBody(body);
        for (std::size_t i = 0; i < n; ++i) pairs[i].setBody(nullptr);
      },
      [&] { groups.reset(); });
  body->release("bench", 3);
}

}  // namespace

BENCHMARK(GroupBodiesFreedFirst)->Arg(20000)->Arg(40000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneBodyManyHolders)->Arg(20000)->Arg(40000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
