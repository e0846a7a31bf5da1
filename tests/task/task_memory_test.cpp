// Memory running out while the task manager lists, moves or buries a task:
// each allocation of a short life of tasks fails in turn. Whatever fails, a
// task is either listed once or not at all, a task that could not be made is
// listed nowhere, and at the end every task is deleted exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "kernel/failing_allocation.h"
#include "task/rk_task.h"

namespace {

using rk::task::Task;
using rk::task::TaskManager;

// The tasks alive now; room is made before a sweep so that keeping the
// record never allocates.
std::vector<const Task*> g_living;
int g_deletedTwice = 0;

class Step : public Task {
 public:
  enum class Does { Nothing, MakeTwoAndDie, DeleteVictim, MakeOneAndDeleteIt };

  explicit Step(int priority, Does does = Does::Nothing) : Task(priority, "step"), does_(does) {
    setActive(true);
    g_living.push_back(this);
  }
  ~Step() override {
    const auto at = std::find(g_living.begin(), g_living.end(), this);
    if (at == g_living.end()) {
      ++g_deletedTwice;
    } else {
      g_living.erase(at);
    }
  }
  int initStep(float) override { return 0; }
  void update(float) override {
    const Does does = does_;
    does_ = Does::Nothing;  // once, also when it fails half way
    switch (does) {
      case Does::MakeTwoAndDie:  // two tasks join during the pass; this one is buried
        new Step(0);
        new Step(2);
        setAlive(false);
        break;
      case Does::DeleteVictim:  // a listed task later in the pass leaves
        delete victim;
        victim = nullptr;
        break;
      case Does::MakeOneAndDeleteIt:  // a pending task leaves before it is listed
        delete new Step(5);
        setAlive(false);
        break;
      case Does::Nothing:
        break;
    }
  }
  Task* victim = nullptr;

 private:
  Does does_;
};

// Runs `step`; memory running out in it is the sweep's doing.
template <class F>
void mayRunOutOfMemory(F step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
  }
}

// The life of tasks the sweep fails allocation k of (0: none).
void liveTasks(long k) {
  TaskManager& manager = *TaskManager::getInstance();
  rktest::failAllocationNumber(k);
  Step* first = nullptr;
  Step* killer = nullptr;
  Step* victim = nullptr;
  mayRunOutOfMemory([&] { first = new Step(1, Step::Does::MakeTwoAndDie); });
  mayRunOutOfMemory([&] { killer = new Step(2, Step::Does::DeleteVictim); });
  mayRunOutOfMemory([&] { victim = new Step(3); });
  if (killer) killer->victim = victim;
  mayRunOutOfMemory([&] { new Step(3, Step::Does::MakeOneAndDeleteIt); });
  for (int pass = 0; pass < 3; ++pass) mayRunOutOfMemory([&] { manager.update(1.0f / 60); });
  rktest::failAllocationNumber(0);
}

TEST(TaskManagerMemory, EachTaskIsListedOnceOrNotAtAllWhicheverAllocationFails) {
  long k = 1;
  for (; k < 300; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    g_living.clear();
    g_living.reserve(64);
    g_deletedTwice = 0;
    TaskManager::createInstance();
    liveTasks(k);
    const bool met = rktest::allocationFailureMet();

    std::vector<Task*> listed = TaskManager::getInstance()->tasks();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "a task listed twice";
    for (Task* task : listed)
      EXPECT_NE(std::find(g_living.begin(), g_living.end(), task), g_living.end()) << "a deleted task listed";
    EXPECT_EQ(listed.size(), g_living.size()) << "a living task that no list holds";
    const bool whole = !HasFailure();
    if (whole) {  // a manager that lists freed tasks would crash from here on
      TaskManager::getInstance()->update(1.0f / 60);
      TaskManager::getInstance()->update(1.0f / 60);
      TaskManager::getInstance()->deleteTasks(true);
      EXPECT_TRUE(g_living.empty()) << g_living.size() << " tasks never deleted";
      EXPECT_EQ(g_deletedTwice, 0);
    }
    TaskManager::destroyInstance();
    if (!whole || !met) break;
  }
  std::printf("the life of the tasks was failed at each of its allocations from 1 to %ld\n", k - 1);
  EXPECT_GT(k, 10) << "the life of the tasks allocates: the failure must have been met along it";
}

// With nothing failing, the same life leaves the tasks that should live, in
// their order: the sweep's runs are judged against a working manager.
TEST(TaskManagerMemory, TheSweptLifeOfTasksEndsAsExpectedWhenNothingFails) {
  g_living.clear();
  g_living.reserve(64);
  TaskManager::createInstance();
  liveTasks(0);
  std::vector<int> priorities;
  for (Task* task : TaskManager::getInstance()->tasks()) priorities.push_back(task->priority());
  EXPECT_EQ(priorities, (std::vector<int>{0, 2, 2}));  // the two made in the pass, and the killer
  TaskManager::getInstance()->deleteTasks(true);
  EXPECT_TRUE(g_living.empty());
  TaskManager::destroyInstance();
}

}  // namespace
