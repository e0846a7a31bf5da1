#include "task/rk_task.h"

#include <algorithm>
#include <list>

#include "kernel/rk_instance_table.h"

namespace rk::task {

namespace {
const SingletonReport kReport{"src/task/rk_task", "rk::task::TaskManager", 124, 138, 150};
}

struct TaskManager::Impl {
  // Each held task knows its own entry (Task::running_, pending_, or its place
  // in the dead chain), so that it leaves in the same time however many tasks
  // there are, and no second container can fail once the first has taken it.
  std::multimap<int, Task*> tasks;
  std::list<Task*> pending;
  // Tasks of the running pass that are no longer alive, deleted once at its end:
  // a chain through the tasks themselves, so that burying one never allocates.
  Task* deadFirst = nullptr;
  Task* deadLast = nullptr;
  // Entries of `tasks` emptied during the pass, erased at its end.
  bool holes = false;

  // One allocation: when it fails, the task is listed nowhere.
  void list(Task* task) {
    task->running_ = tasks.emplace(task->priority(), task);  // multimap keeps insertion order among equals
    task->listing_ = Task::Listing::Running;
  }
  void bury(Task* task) {
    task->dead_previous_ = deadLast;
    task->dead_next_ = nullptr;
    (deadLast ? deadLast->dead_next_ : deadFirst) = task;
    deadLast = task;
    task->listing_ = Task::Listing::Dead;
  }
  void unbury(Task* task) {
    (task->dead_previous_ ? task->dead_previous_->dead_next_ : deadFirst) = task->dead_next_;
    (task->dead_next_ ? task->dead_next_->dead_previous_ : deadLast) = task->dead_previous_;
    task->dead_previous_ = task->dead_next_ = nullptr;
    task->listing_ = Task::Listing::None;
  }
  bool updating = false;
  bool normalPause = false;
  bool normalPauseRequest = false;
};

// ------------------------------------------------------------------ Task

Task::Task(int priority, const std::string& name) : priority_(priority), name_(name) {
  if (TaskManager* manager = TaskManager::getInstance()) manager->add(this);
}

Task::~Task() {
  if (TaskManager* manager = static_cast<TaskManager*>(instanceSlot(InstanceSlot::TaskManager))) manager->remove(this);
}

// ----------------------------------------------------------- TaskManager

TaskManager* TaskManager::createInstance() { return singletonCreate<TaskManager>(InstanceSlot::TaskManager, kReport); }
TaskManager* TaskManager::getInstance() { return singletonGet<TaskManager>(InstanceSlot::TaskManager, kReport); }
void TaskManager::destroyInstance() { singletonDestroy<TaskManager>(InstanceSlot::TaskManager, kReport); }

TaskManager::TaskManager() : impl_(std::make_unique<Impl>()) {}
TaskManager::~TaskManager() = default;

void TaskManager::add(Task* task) {
  Impl& m = *impl_;
  if (m.updating) {
    task->pending_ = m.pending.insert(m.pending.end(), task);
    task->listing_ = Task::Listing::Pending;
  } else {
    m.list(task);
  }
}

void TaskManager::remove(Task* task) {
  Impl& m = *impl_;
  switch (task->listing_) {
    case Task::Listing::Dead:
      // A dead task deleted by someone else before the end of the pass: the
      // pass must not delete it a second time.
      m.unbury(task);
      return;
    case Task::Listing::Running:
      if (m.updating) {  // the pass may stand on this entry: emptied now, erased at its end
        task->running_->second = nullptr;
        m.holes = true;
      } else {
        m.tasks.erase(task->running_);
      }
      break;
    case Task::Listing::Pending:
      m.pending.erase(task->pending_);
      break;
    case Task::Listing::None:
      break;
  }
  task->listing_ = Task::Listing::None;
}

void TaskManager::update(float dt) {
  Impl& m = *impl_;
  // One at a time: memory running out leaves the rest pending, each task in
  // exactly one list.
  while (!m.pending.empty()) {
    Task* task = m.pending.front();
    m.list(task);
    m.pending.pop_front();
  }

  m.updating = true;
  if (m.normalPauseRequest) {
    m.normalPause = true;
    m.normalPauseRequest = false;
  }
  // A task that throws (a script error does) ends the pass early; the
  // bookkeeping of what ran before it is done on the way out all the same.
  try {
    runPass(dt);
  } catch (...) {
    finishPass();
    throw;
  }
  finishPass();
}

void TaskManager::runPass(float dt) {
  Impl& m = *impl_;
  const bool normalPause = m.normalPause;
  for (auto it = m.tasks.begin(); it != m.tasks.end(); ++it) {
    Task* task = it->second;
    if (!task) continue;
    if (normalPause && task->priority_ > 3) continue;
    if (!task->initialised_) {
      const bool ready = !task->paused_ && task->initStep(dt) == 0;
      if (!it->second) continue;  // deleted during its own step: nothing of it may be touched
      if (ready) task->initialised_ = true;
      if (!task->initialised_) continue;
    }
    if (!task->paused_ && task->active_) {
      if (task->wait_ == 0) {
        task->update(dt);
      } else {
        task->wait_ = std::max(0, task->wait_ - 1);
      }
    }
    if (it->second && !task->alive_) {
      it->second = nullptr;
      m.holes = true;
      m.bury(task);
    }
  }
}

void TaskManager::finishPass() {
  Impl& m = *impl_;
  m.updating = false;
  if (m.holes) {
    m.holes = false;
    for (auto it = m.tasks.begin(); it != m.tasks.end();) {
      it = it->second ? std::next(it) : m.tasks.erase(it);
    }
  }
  // One at a time, in the order found: a destructor that deletes another dead
  // task takes it off the chain (remove), so nothing is deleted twice.
  while (Task* task = m.deadFirst) {
    m.unbury(task);
    delete task;
  }
}

Task* TaskManager::findCurrentScriptTask() {
  for (Task* task : impl_->pending)
    if (task->isScriptTask()) return task;
  for (auto& entry : impl_->tasks)
    if (entry.second && entry.second->isScriptTask()) return entry.second;
  return nullptr;
}

void TaskManager::setPause(int priority, bool pause) {
  auto range = impl_->tasks.equal_range(priority);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) it->second->paused_ = pause;
}

void TaskManager::setNormalPause(bool pause) {
  if (!pause) {
    impl_->normalPause = false;
  } else if (impl_->updating) {
    impl_->normalPauseRequest = true;
  } else {
    impl_->normalPause = true;
  }
}

bool TaskManager::isNormalPause() const { return impl_->normalPause; }
bool TaskManager::isUpdating() const { return impl_->updating; }

void TaskManager::deleteTasks(bool includeOwnedElsewhere) {
  // A task's destructor removes it from the map or the pending list, and may
  // delete other tasks: look the next victim up afresh every time.
  auto qualifies = [&](Task* task) { return task && (includeOwnedElsewhere || !task->isOwnedElsewhere()); };
  for (;;) {
    Task* victim = nullptr;
    for (auto& entry : impl_->tasks)
      if (qualifies(entry.second)) {
        victim = entry.second;
        break;
      }
    if (!victim)
      for (Task* task : impl_->pending)
        if (qualifies(task)) {
          victim = task;
          break;
        }
    if (!victim) break;
    delete victim;
  }
  if (includeOwnedElsewhere) {
    impl_->tasks.clear();
    impl_->pending.clear();
    impl_->holes = false;
  }
}

std::vector<Task*> TaskManager::tasks() const {
  std::vector<Task*> out;
  for (auto& entry : impl_->tasks)
    if (entry.second) out.push_back(entry.second);
  out.insert(out.end(), impl_->pending.begin(), impl_->pending.end());
  return out;
}

}  // namespace rk::task
